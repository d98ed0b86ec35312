#include "viewer/save_exam_progress.h"

#include "formats/auxlib.h"
#include "viewer/live_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

SaveExamProgress::SaveExamProgress(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint) {
    setWindowOpacity(0.8);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 2, 6, 2);
    m_line1 = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_line2 = new QLabel(this);
    m_line2->setWordWrap(true);
    column->addWidget(m_line1);
    column->addWidget(m_bar);
    column->addWidget(m_line2);
}

void SaveExamProgress::StartProgress(int mode) {
    m_nPrevProgressValue = -1;
    m_line2->hide();
    m_bar->setValue(0);
    m_bar->setVisible(mode == device::kRecordAutomatic);
    setFixedSize(350, mode == device::kRecordAutomatic ? 41 : 31);
    m_line1->setText(LiveText(StringId::kExaminationLength) + QLatin1Char(' ') +
                     QString::fromStdU16String(CreateTimeLenStr(0)));
    show();
}

void SaveExamProgress::Show(const device::RecordingProgress& progress, bool broken) {
    QString length = QString::fromStdU16String(CreateTimeLenStr(progress.LengthMs()));
    if (progress.Mode() == device::kRecordManual) length += QStringLiteral("                Max: 24 H");
    if (broken) {
        setFixedSize(562, 161);
        m_line1->setText(length + QStringLiteral("      ") + LiveText(StringId::kSavingInterrupted));
        m_bar->hide();
        m_line2->setText(LiveText(StringId::kSignalTransmissionProblem));
        m_line2->show();
        show();
        return;
    }
    m_line1->setText(LiveText(StringId::kExaminationLength) + QLatin1Char(' ') + length);
    const int percent = progress.Percent();
    if (percent >= 0 && percent != m_nPrevProgressValue) {
        m_bar->setValue(percent);
        m_nPrevProgressValue = percent;
    }
    if (percent >= 100) hide();
}
