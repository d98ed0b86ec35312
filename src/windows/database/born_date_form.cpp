#include "windows/database/born_date_form.h"

#include "platform/ui_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BornDateForm::BornDateForm(int year, int month, int day, QWidget* parent)
    : QDialog(parent), m_nYear(year), m_nMonth(month), m_nDay(day)
{
    setObjectName("BornDateForm");
    setWindowTitle(T(StringId::kDateOfBirth));
    auto* label = new QLabel(T(StringId::kEnterBirthDate), this);
    m_day = new QLineEdit(this);
    m_day->setObjectName("day");
    m_day->setMaxLength(2);
    m_month = new QLineEdit(this);
    m_month->setObjectName("month");
    m_month->setMaxLength(2);
    m_year = new QLineEdit(this);
    m_year->setObjectName("year");
    m_year->setMaxLength(4);
    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(T(StringId::kCancel), this);
    m_cancel->setObjectName("cancelButton");

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(T(StringId::kDay), this), 0, 0);
    fields->addWidget(m_day, 1, 0);
    fields->addWidget(new QLabel(T(StringId::kMonth), this), 0, 1);
    fields->addWidget(m_month, 1, 1);
    fields->addWidget(new QLabel(T(StringId::kYear), this), 0, 2);
    fields->addWidget(m_year, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &BornDateForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void BornDateForm::OnOk()
{
    // Read in the order year, month, day; the first field that is not a
    // number ends the reading. A number outside the calendar counts as not
    // given, as in the patient data window, so the age is never computed
    // from an impossible date.
    m_nYear = m_nMonth = m_nDay = -1;
    struct Part {
        QLineEdit* edit;
        int* value;
        int lo, hi;
    } const parts[] = {{m_year, &m_nYear, 1881, 2231}, {m_month, &m_nMonth, 1, 12}, {m_day, &m_nDay, 1, 31}};
    for (const Part& part : parts) {
        const QString text = part.edit->text().trimmed();
        if (text.isEmpty())
            continue;
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok)
            break;
        *part.value = v >= part.lo && v <= part.hi ? v : -1;
    }
    accept();
}
