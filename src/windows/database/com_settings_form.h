#pragma once
// "Communication Settings": the serial port the recorder is connected to.
// The choice is stored as "PortCom" in the "Communication" settings and read
// again by the download loop before each download.

#include "device/port_names.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

class ComSettingsForm : public QDialog {
    Q_OBJECT
public:
    // Each construction clears the chosen port, as at start-up.
    explicit ComSettingsForm(QWidget* parent = nullptr);

    // The chosen port from the stored "PortCom" value (none when missing or
    // naming nothing).
    static void FindRightComPort();
    // The present ports, sorted, as names and descriptions.
    static void SetCommArray(QStringList& names, QStringList& descriptions);
    // No port chosen: the first USB port, else the last listed, else ttyS0.
    static void SetToFirstOne();
    // The list of present ports; tests put a fixed list in its place.
    using PortLister = std::function<std::vector<ComPortStruct>()>;
    static void SetPortLister(PortLister lister);

    void RefreshComTable();
    void SetStrings();
    void buttonOk_Click();

    QComboBox* m_comboPorts = nullptr;
    QPushButton* m_btnOk = nullptr;
    QPushButton* m_btnCancel = nullptr;

private:
    QLabel* m_label = nullptr;
    QStringList m_names;
};
