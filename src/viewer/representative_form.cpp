#include "viewer/representative_form.h"

#include "formats/ecg_record.h"
#include "platform/settings.h"
#include "printing/print_manager.h"

#include <QPainter>
#include <QPushButton>

namespace {
constexpr int kBeatsLeft = 8;
} // namespace

Representative::Representative(const ecg_scp_data* record, const ExamData* exam, const QString& programFolder,
                               QWidget* parent)
    : QDialog(parent), m_pRecord(record), m_pExam(exam), m_pPrintManager(std::make_unique<CPrintManager>())
{
    setWindowTitle(QStringLiteral("Representative"));
    resize(659, 551);
    m_background = QPixmap(ProgramFolderFile(QStringLiteral("bmp/background_ana.png"), programFolder));
    m_buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    m_buttonOk->setDefault(true);
    connect(m_buttonOk, &QPushButton::clicked, this, &QDialog::accept);
}

Representative::~Representative() = default;

bool Representative::HasBeats() const
{
    return m_pRecord != nullptr && m_pRecord->pRefBeats != nullptr && m_pExam != nullptr &&
           m_pRecord->diagnosis.nStatements > 0 && m_pRecord->leadMeas.nLeads > 0 &&
           m_pRecord->nRefSamplesPerLead > 0;
}

void Representative::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    m_buttonOk->move(width() - m_buttonOk->width() - 12, height() - m_buttonOk->height() - 8);
}

void Representative::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (!m_background.isNull())
        painter.drawPixmap(0, 0, m_background);
    if (!HasBeats())
        return;
    // The beats carry their own amplitude unit and sampling rate.
    ExamData exam = *m_pExam;
    exam.nAmplitudeUnit = m_pRecord->nRefAVM;
    exam.nSamplingRate = m_pRecord->nRefSampleRate;
    ScreenPaintEvent e{&painter};
    // The lead names stand a little inside the left edge, where they are whole.
    m_pPrintManager->DrawSignal(nullptr, &e, nullptr, 14.0, kBeatsLeft, height() - 30, 35, 500, 10, 1, 1, nullptr, m_pRecord,
                                &exam, nullptr, 0, 0, nullptr);
}
