#pragma once
// The doctor's free-text description of one examination. The caller reads
// and writes the file; this window only edits the record.

#include "core/records.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;

class ExamDescForm : public QDialog {
    Q_OBJECT
public:
    // Prints the description as it stands in the window; empty while no
    // printer is available to this window, which then disables "Print".
    using PrintDescription = std::function<void(const ExamDescription&)>;

    ExamDescForm(ExamDescription& description, PrintDescription print = {}, QWidget* parent = nullptr);

    static constexpr int kMaxChars = kDescTextLen - 1;

    QTextEdit* m_text;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QPushButton* m_print;

private:
    void CopyText();

    ExamDescription& m_description;
    PrintDescription m_printDescription;
    QLabel* m_label;
};
