#include "windows/database/exam_desc_form.h"

#include "core/text.h"
#include "platform/ui_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

ExamDescForm::ExamDescForm(ExamDescription& description, PrintDescription print, QWidget* parent)
    : QDialog(parent), m_description(description), m_printDescription(std::move(print))
{
    setObjectName("ExamDescForm");
    setWindowTitle(T(StringId::kExaminationDescription));
    m_label = new QLabel(T(StringId::kExaminationDescription), this);
    m_text = new QTextEdit(this);
    m_text->setObjectName("descriptionText");
    m_text->setAcceptRichText(false);
    const std::u16string_view text = BufferText(description.szDescription);
    m_text->setPlainText(QString::fromUtf16(text.data(), qsizetype(text.size())));
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_print = new QPushButton(T(StringId::kPrint), this);
    m_print->setEnabled(bool(m_printDescription));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_print);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_text);
    layout->addLayout(buttons);
    resize(640, 480);

    connect(m_ok, &QPushButton::clicked, this, [this] {
        CopyText();
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_print, &QPushButton::clicked, this, [this] {
        CopyText();
        if (m_printDescription)
            m_printDescription(m_description);
    });
}

void ExamDescForm::CopyText()
{
    const QString text = m_text->toPlainText().left(kMaxChars);
    CopyArrayToBuff(m_description.szDescription, text.toStdU16String());
}
