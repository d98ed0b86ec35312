#pragma once
// The print configuration dialog and its grid-thickness companion. The dialog
// edits a PrintSignalParams in place and saves it into the main or the
// second stored set.

#include "formats/ecg_record.h"
#include "printing/print_params.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QWidget;

class PrintedGrid : public QDialog {
    Q_OBJECT
public:
    explicit PrintedGrid(int thickness, QWidget* parent = nullptr);
    int m_nTrackBarPos = 0;
    QSlider* m_slider = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QPushButton* m_buttonCancel = nullptr;
};

class PrintConfigure : public QDialog {
    Q_OBJECT
public:
    // The leads of the first page of the set as it stands.
    const sig_lead_group& PrintGroup() const { return m_printGroup; }
    // pRecordGroup: the examination's leads, for the print lead group.
    PrintConfigure(const sig_lead_group* pRecordGroup, PrintSignalParams* params, bool bOnlySave, int nConf,
                   QWidget* parent = nullptr);

    // 0 when the set is absent; with nOnlyRead = 1 only reads.
    int ReadAndSetPrintParams(int nOnlyRead, int nConf);
    // Shows params in the controls.
    void LoadControls();
    void SetChannelData();
    void SavePrintParams();

    // Controls, public so that the owner and tests can drive them.
    QLabel* m_labelHeading = nullptr;
    QComboBox* m_comboSpeed = nullptr;
    QComboBox* m_comboAmplitude = nullptr;
    QComboBox* m_comboLeads = nullptr;
    QRadioButton* m_radioLandscape = nullptr;
    QRadioButton* m_radioPortrait = nullptr;
    QRadioButton* m_radioOnePage = nullptr;
    QRadioButton* m_radioMorePages = nullptr;
    QLineEdit* m_editPages = nullptr;
    QRadioButton* m_radioBegin = nullptr;
    QRadioButton* m_radioCurrent = nullptr;
    QRadioButton* m_radioTime = nullptr;
    QDateTimeEdit* m_editTime = nullptr;
    QCheckBox* m_checkAuto = nullptr;
    QCheckBox* m_checkManual = nullptr;
    std::array<QCheckBox*, 12> m_checkLeads{};
    QRadioButton* m_radio1Column = nullptr;
    QRadioButton* m_radio2Columns = nullptr;
    QCheckBox* m_checkDownII = nullptr;
    QCheckBox* m_checkReport = nullptr;
    QCheckBox* m_checkInterpret = nullptr;
    QCheckBox* m_checkAnaWithSignal = nullptr;
    QPushButton* m_buttonGrid = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QPushButton* m_buttonSavePrint = nullptr;
    // Stands in for "Save and Print" while no lead is selected by hand.
    QPushButton* m_buttonSavePrintNoLead = nullptr;
    QPushButton* m_buttonCancel = nullptr;
    QWidget* m_picture = nullptr;

private:
    void ColumnRule();
    void LeadCountCheck();
    void SetAutomatic(bool automatic);
    void TakeOverScope();
    void OnPagesEdited();

    const sig_lead_group* m_pRecordGroup;
    sig_lead_group m_printGroup; // the leads of the first page of the chosen set
    PrintSignalParams* m_pParams;
    bool m_bOnlySave;
    // The stored set this dialog reads and saves: the one it was opened for,
    // or the one it read last.
    int m_nConf;
    bool m_bLoading = false;
};

// The review window's entry: defaults, the stored set, the dialog when asked
// or when no set is stored. 1 after "Save and Print", else 0 (the print lead
// group then follows the settings).
// printGroup (when given) gets the leads of the first page.
int PrintSignalConfiguration(const sig_lead_group* pRecordGroup, PrintSignalParams* params, int examLength,
                             bool bShowDialog, int nConf, sig_lead_group* printGroup = nullptr);
