#pragma once
// The hospital-system interface window: its settings (both folders, the
// flavour, the PDF-name choice, the encoding of "cardiaque.xml"), the reading
// of the hospital's "Patient.xml" and the writing of "cardiaque.xml". The
// database window makes it at start when the interface is on and imports the
// patient through it; the review window writes the output files through it
// when that patient's examination is closed. SanviraProgress shows the
// writing.

#include "core/records.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>

class CPatientDataBase;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
struct ecg_scp_data;

// The flavours; the value stored for "on".
enum HospitalFlavour : int { kHospitalOff = 0, kHospitalSanvira = 1, kHospitalHalden = 2 };

class SanviraForm : public QDialog {
    Q_OBJECT
public:
    SanviraForm(const QString& strMainPath, int nInterfaceType, QWidget* parent = nullptr);

    // Folders, PDF-name choice and encoding from the settings; 1.
    int ReadSanviraSettings();
    // Prepares the form for showing (the settings read afresh).
    void SetSanviraStrings();
    // "Patient.xml" of the input folder into the patient; 1 when read. A
    // refused file shows why and leaves the patient as it was.
    int ReadPatientData(PatientData* pPatientData);
    // "cardiaque.xml" in the output folder, whole or not at all; 1 when
    // written. The statements go out as the record holds them.
    int CreateXmlOutFile(int nAna, const ecg_scp_data* pEcgScpData);
    // The PDF's place in the output folder: "cardiaque.pdf" or the usual
    // report name; false when no name inside the folder can be made.
    bool OutputPdfPath(const QString& usualName, std::filesystem::path& out) const;
    // "Sanvira" or "Halden", the flavour's caption.
    QString FlavourCaption() const;
    int InterfaceType() const { return m_nInterfaceType; }
    QString OutputFolder() const { return m_strOutputFolder; }

    // The folder dialog; tests and the database window may replace it.
    std::function<QString(const QString& description)> m_chooseFolder;

    // Shared by both windows for this run.
    static int m_nInterfaceOn;      // 0 off, 1 Sanvira, 2 Halden
    static int32_t m_nPatientID;    // the hospital's patient in the store below
    static CPatientDataBase* m_pPatientBase;
    static int m_nCreateOutFiles;   // 1: a new examination of that patient was recorded
    static int m_nTheSamePdfName;   // 1: the PDF is "cardiaque.pdf"
    static int m_nExitOn;           // 1: output files were made

    QString m_strInputFolder;
    QString m_strOutputFolder;
    int m_nEncoding = 0;
    QString m_strMainPath;

    QCheckBox* m_checkOn = nullptr;
    QLineEdit* m_editCommand = nullptr;
    QLineEdit* m_editInput = nullptr;
    QLineEdit* m_editOutput = nullptr;
    QPushButton* m_browseInput = nullptr;
    QPushButton* m_browseOutput = nullptr;
    QRadioButton* m_radioUnicode = nullptr;
    QRadioButton* m_radioUtf8 = nullptr;
    QRadioButton* m_radioLatin = nullptr;
    QCheckBox* m_checkPdfName = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;

private:
    void OnCheckOn(bool on);
    void UpdateOk();
    void Browse(QLineEdit* edit);
    void OnOk();
    QRadioButton* EncodingButton(int encoding) const;

    int m_nInterfaceType;
    int m_nOnEdited = 0;
    bool m_bLoading = false;
    QLabel* m_labelCommand = nullptr;
    QLabel* m_labelInput = nullptr;
    QLabel* m_labelOutput = nullptr;
    QButtonGroup* m_encodings = nullptr;
};

// An always-on-top window with a label and a progress bar while the output
// files are written.
class SanviraProgress : public QWidget {
    Q_OBJECT
public:
    explicit SanviraProgress(int nInterfaceOn, QWidget* parent = nullptr);
    void SetProgress(int nP);
    QProgressBar* m_bar = nullptr;

private:
    QLabel* m_label = nullptr;
};
