#include "windows/database/user_restrictions.h"

#include "windows/database/store_tab_page.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

void ApplyUserRestrictions(const UserRestrictions& rules, StoreTabPage& page)
{
    if (!rules.editPatient)
        page.m_btnEditPatient->setEnabled(false);
    if (!rules.deletePatient)
        page.m_btnDeletePatient->setEnabled(false);
    if (!rules.removeExam)
        page.m_btnRemoveExam->setEnabled(false);
}

void ApplyUserRestrictions(const UserRestrictions& rules, QAction* mainPrintConfig, QMenu* settingsMenu,
                           QTabWidget* storeTabs, QWidget* addStoreTab)
{
    if (!rules.mainPrintConfig && mainPrintConfig)
        mainPrintConfig->setEnabled(false);
    if (!rules.settingsMenu && settingsMenu) {
        settingsMenu->setEnabled(false);
        settingsMenu->menuAction()->setEnabled(false);
    }
    if (!rules.addStoreTab && storeTabs && addStoreTab) {
        const int index = storeTabs->indexOf(addStoreTab);
        if (index >= 0)
            storeTabs->removeTab(index);
    }
}
