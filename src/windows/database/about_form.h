#pragma once
// The program's name and version ("Information" in the Help menu).

#include <QDialog>

class QLabel;
class QPushButton;

class AboutForm : public QDialog {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent = nullptr);
    QLabel* m_label;
    QPushButton* m_ok;
};
