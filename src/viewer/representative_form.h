#pragma once
// The twelve representative beats of the last analysis, two columns, drawn
// by the trace renderer in analysis mode over the analysis background.

#include "core/records.h"

#include <QDialog>
#include <QPixmap>

#include <memory>

class CPrintManager;
class QPushButton;
struct ecg_scp_data;

class Representative : public QDialog {
    Q_OBJECT
public:
    // programFolder: where "bmp/background_ana.png" is found.
    Representative(const ecg_scp_data* record, const ExamData* exam, const QString& programFolder,
                   QWidget* parent = nullptr);
    ~Representative() override;

    // Our own: true when the beats of this record can be drawn.
    bool HasBeats() const;

    QPushButton* m_buttonOk = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const ecg_scp_data* m_pRecord;
    const ExamData* m_pExam;
    QPixmap m_background;
    std::unique_ptr<CPrintManager> m_pPrintManager;
};
