#pragma once
// The two small dialogs of the PDF export: what goes into the PDF and what
// to do with it (PdfInfoForm), and the file name and folder (PdfFileName).

#include "core/records.h"
#include "printing/print_params.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct ecg_scp_data;

class PdfInfoForm : public QDialog {
    Q_OBJECT
public:
    PdfInfoForm(PrintSignalParams* params, const ecg_scp_data* ecgScpData, QWidget* parent = nullptr);

    int m_bSaveToPulpit = 0;
    int m_bSendEmail = 0;
    int m_bPrintSignal = 1;
    int m_bPrintAna = 0;

    QCheckBox* m_checkSignal = nullptr;
    QCheckBox* m_checkAna = nullptr;
    QRadioButton* m_radioNoGrid = nullptr;
    QRadioButton* m_radioColour = nullptr;
    QRadioButton* m_radioBlackWhite = nullptr;
    QRadioButton* m_radioLines = nullptr;
    QRadioButton* m_radioPoints = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QPushButton* m_buttonEmail = nullptr;
    QPushButton* m_buttonCancel = nullptr;

private:
    void UpdateButtons();
    void UpdateGrid();
    void Finish(bool email);
    PrintSignalParams* m_pParams;
};

class PdfFileName : public QDialog {
    Q_OBJECT
public:
    PdfFileName(const ecg_scp_data* ecgScpData, const PatientData* patientData, const ExamData* examData,
                QWidget* parent = nullptr);

    // The proposed name: patient identifier, surname, examination date, ".pdf".
    // The patient's record, when it names the patient, gives the identifier and
    // surname with every letter; the file's 8-bit fields lose what their code
    // page lacks.
    static QString DefaultFileName(const ecg_scp_data* ecgScpData, const ExamData* examData,
                                   const PatientData* patientData = nullptr);
    // The proposed folder: the stored PDF folder while it exists, otherwise
    // the user's documents folder, made when missing.
    static QString DefaultFolder();

    QString m_strFileName;
    QString m_strDestPath;
    int m_bOpenPdf = 1;

    QLineEdit* m_editName = nullptr;
    QCheckBox* m_checkOpen = nullptr;
    QLabel* m_labelFolder = nullptr;
    QPushButton* m_buttonBrowse = nullptr;
    QPushButton* m_buttonOk = nullptr;
    QPushButton* m_buttonCancel = nullptr;

private:
    void Browse();
};

class CEcgScpData;
class CPrintManager;
class ILongPrintSource;

// What the review window's PDF command did.
struct PdfExportResult {
    int result = 0;      // 0 cancelled, 1 written, 2 the file could not be written
    bool email = false;  // the file waits in the mail folder for the e-mail form
    QString path;        // the file written
};

// The review window's PDF export up to the written file: the main print set
// (the configuration dialog only when none is stored), PdfInfoForm, the file
// name (asked for saving, the proposed one in mailFolder for e-mail; the
// folder is made when missing) and the PDF job. With "Open" ticked the saved file is handed to `open`; a false
// answer shows "Pdf open error". Opening the e-mail form is the caller's.
PdfExportResult RunPdfExport(CPrintManager& pm, ecg_scp_data* rec, const ExamData* exam, const PatientData* patient,
                             CEcgScpData* scp, ILongPrintSource* longData, const std::function<bool(const QString&)>& open,
                             const QString& mailFolder);
