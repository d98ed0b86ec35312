#include "viewer/analysis_time_form.h"

#include "viewer/review_window_internal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using form1_detail::Text;

AnalysisTime::AnalysisTime(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(Text(StringId::kAnalysis));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Text(StringId::kAnalysisStartTime), this));
    m_radioCurrent = new QRadioButton(Text(StringId::kCurrentReviewPosition), this);
    m_radioBegin = new QRadioButton(Text(StringId::kBeginningOfExamination), this);
    m_radioCurrent->setChecked(true);
    layout->addWidget(m_radioCurrent);
    layout->addWidget(m_radioBegin);
    layout->addWidget(new QLabel(Text(StringId::kAnalysisUses10Seconds), this));
    auto* buttons = new QHBoxLayout;
    m_buttonOk = new QPushButton(QStringLiteral("Ok"), this);
    m_buttonCancel = new QPushButton(Text(StringId::kCancel), this);
    m_buttonOk->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(m_buttonOk);
    buttons->addWidget(m_buttonCancel);
    layout->addLayout(buttons);
    connect(m_buttonOk, &QPushButton::clicked, this, [this] {
        m_nAnaTimePos = m_radioCurrent->isChecked() ? 1 : 0;
        accept();
    });
    connect(m_buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}
