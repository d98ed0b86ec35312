#pragma once
#include <QDialog>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Lets the user choose the interface language; "Ok" stores it at once.
class LanguageForm : public QDialog {
    Q_OBJECT
public:
    explicit LanguageForm(QWidget* parent = nullptr);
    QListWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Ticks and highlights the row of the language.
    void ShowLanguage(int language);
    int CheckedRow() const;
    void OnItemSelected(QListWidgetItem* item);
    void OnOk();

    QLabel* m_label;
    QListWidget* m_list;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
