#include "windows/database/com_settings_form.h"

#include "core/message_sink.h"
#include "device/port_choice.h"
#include "platform/serial_ports.h"
#include "platform/settings.h"
#include "strings/error.h"
#include "platform/ui_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>

#include <algorithm>

namespace {

const QString kSubkey = QStringLiteral("Communication");
const QString kValue = QStringLiteral("PortCom");

QMutex g_listerMutex;
ComSettingsForm::PortLister g_lister;  // guarded by g_listerMutex; empty = the system's ports

std::vector<ComPortStruct> SortedPorts() {
    std::vector<ComPortStruct> ports;
    bool listed = false;
    {
        QMutexLocker lock(&g_listerMutex);
        if (g_lister) {
            ports = g_lister();
            listed = true;
        }
    }
    if (!listed) {
        CComPortList list;
        list.SetCommNameList();
        ports = list.m_list;
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

}  // namespace

ComSettingsForm::ComSettingsForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ComSettingsForm");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Communication Settings"));
    m_label = new QLabel(this);
    m_comboPorts = new QComboBox(this);
    m_comboPorts->setObjectName("comboPorts");
    m_comboPorts->setMinimumWidth(160);
    m_btnOk = new QPushButton(QStringLiteral("Ok"), this);
    m_btnOk->setObjectName("btnOk");
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(this);
    m_btnCancel->setObjectName("btnCancel");
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_label, 0, 0);
    grid->addWidget(m_comboPorts, 0, 1, 1, 2);
    grid->addWidget(m_btnOk, 1, 1);
    grid->addWidget(m_btnCancel, 1, 2);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(m_btnOk, &QPushButton::clicked, this, &ComSettingsForm::buttonOk_Click);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    device::SetCurrentPort({});
    SetStrings();
}

void ComSettingsForm::SetPortLister(PortLister lister) {
    QMutexLocker lock(&g_listerMutex);
    g_lister = std::move(lister);
}

void ComSettingsForm::FindRightComPort() {
    device::SetCurrentPort({});
    const QString stored = ReadSettingText(kSubkey, kValue).trimmed();
    device::SetCurrentPort(device::PortPathFromSetting(stored.toStdString()));
}

void ComSettingsForm::SetCommArray(QStringList& names, QStringList& descriptions) {
    names.clear();
    descriptions.clear();
    for (const ComPortStruct& port : SortedPorts()) {
        names << QString::fromStdU16String(port.strName);
        descriptions << QString::fromStdU16String(port.strFriendlyName);
    }
}

void ComSettingsForm::SetToFirstOne() { device::SetCurrentPort(device::FirstUsablePort(SortedPorts())); }

void ComSettingsForm::RefreshComTable() {
    QStringList descriptions;
    SetCommArray(m_names, descriptions);
    m_comboPorts->clear();
    for (int i = 0; i < m_names.size(); ++i) {
        m_comboPorts->addItem(m_names[i]);
        m_comboPorts->setItemData(i, descriptions[i], Qt::ToolTipRole);
    }
    m_btnOk->setEnabled(!m_names.isEmpty());
    const QString current = QString::fromStdString(device::PortListName(device::CurrentPort()));
    const int at = device::CurrentPort().empty() ? -1 : int(m_names.indexOf(current));
    m_comboPorts->setCurrentIndex(m_names.isEmpty() ? -1 : std::max(0, at));
}

void ComSettingsForm::SetStrings() {
    m_label->setText(T(StringId::kComNumber));
    m_btnCancel->setText(T(StringId::kCancel));
}

void ComSettingsForm::buttonOk_Click() {
    const QString text = m_comboPorts->currentText();
    if (m_names.contains(text)) {
        if (text.size() > 3) {
            device::SetCurrentPort(device::PortPathFromSetting(text.toStdString()));
            SaveSettingText(kSubkey, kValue, text);
        } else {
            ShowError(MakeError(ErrorModule::Window, 0, StringId::kInvalidComNumber));
        }
    }
    accept();
}
