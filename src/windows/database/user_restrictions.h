#pragma once
// Applies the rules of the current user (accounts/login.h) to the database
// window's controls. The window passes what it owns; nothing here keeps a
// pointer.

#include "accounts/login.h"

class QAction;
class QMenu;
class QTabWidget;
class QWidget;
class StoreTabPage;

// "Edit Patient", "Delete Patient" and "Remove Examination" of one store tab.
// Only disables: enabling stays with the window's own selection rules, which
// ask UserRestrictions::removeExam before enabling "Remove Examination".
void ApplyUserRestrictions(const UserRestrictions& rules, StoreTabPage& page);
// The main printing configuration item, the Settings menu and the "..." tab.
void ApplyUserRestrictions(const UserRestrictions& rules, QAction* mainPrintConfig, QMenu* settingsMenu,
                           QTabWidget* storeTabs, QWidget* addStoreTab);
