#include "windows/database/patient_data_form.h"

#include "core/age.h"
#include "core/message_sink.h"
#include "core/records.h"
#include "core/text.h"
#include "platform/ui_text.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kTextMax = kPatientTextLen - 1;
constexpr int kInfoMax = kPatientInfoLen - 1;

QLineEdit* Edit(QWidget* parent, const char* name, int maxChars = kTextMax)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(maxChars);
    return e;
}

template <std::size_t N>
QString FieldText(const char16_t (&buf)[N])
{
    const std::u16string_view s = BufferText(buf);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

template <std::size_t N>
void StoreText(char16_t (&buf)[N], const QString& text)
{
    CopyArrayToBuff(buf, CutToField(text, int(N) - 1).toStdU16String());
}

// A whole number within [lo, hi], or -1.
constexpr int kStrBirthDateInvalid = 530;
constexpr int kStrBirthDateFuture = 531;
constexpr int kStrHeightRange = 532;
constexpr int kStrWeightRange = 533;

int DatePart(const QLineEdit* e, int lo, int hi)
{
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    return ok && v >= lo && v <= hi ? v : -1;
}

} // namespace

QString CutToField(const QString& text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    int n = maxChars;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

PatientDataForm::PatientDataForm(int view, QWidget* parent)
    : QDialog(parent), m_nView(view >= kViewCompact && view <= kViewEdit ? view : kViewCompact)
{
    setObjectName("PatientDataForm");
    m_numberLabel = new QLabel(this);
    m_number = Edit(this, "number");
    m_surnameLabel = new QLabel(this);
    m_surname = Edit(this, "surname");
    m_firstNameLabel = new QLabel(this);
    m_firstName = Edit(this, "firstName");
    m_secondSurnameLabel = new QLabel(this);
    m_secondSurname = Edit(this, "secondSurname");
    m_sexLabel = new QLabel(this);
    m_male = new QRadioButton(this);
    m_male->setObjectName("male");
    m_female = new QRadioButton(this);
    m_female->setObjectName("female");
    m_bornLabel = new QLabel(this);
    m_dayLabel = new QLabel(this);
    m_day = Edit(this, "day", 2);
    m_monthLabel = new QLabel(this);
    m_month = Edit(this, "month", 2);
    m_yearLabel = new QLabel(this);
    m_year = Edit(this, "year", 4);
    m_heightLabel = new QLabel(this);
    m_height = Edit(this, "height", 6);
    m_weightLabel = new QLabel(this);
    m_weight = Edit(this, "weight", 6);

    m_addressGroup = new QGroupBox(this);
    m_streetLabel = new QLabel(m_addressGroup);
    m_street = Edit(m_addressGroup, "street");
    m_houseNumberLabel = new QLabel(m_addressGroup);
    m_houseNumber = Edit(m_addressGroup, "houseNumber");
    m_postalCodeLabel = new QLabel(m_addressGroup);
    m_postalCode = Edit(m_addressGroup, "postalCode");
    m_cityLabel = new QLabel(m_addressGroup);
    m_city = Edit(m_addressGroup, "city");

    m_extra = new QWidget(this);
    m_countryLabel = new QLabel(m_extra);
    m_country = Edit(m_extra, "country");
    m_insuranceLabel = new QLabel(m_extra);
    m_insurance = Edit(m_extra, "insurance");
    m_phoneLabel = new QLabel(m_extra);
    m_phone = Edit(m_extra, "phone");
    m_infoLabel = new QLabel(m_extra);
    m_info = new QPlainTextEdit(m_extra);
    m_info->setObjectName("info");

    m_ok = new QPushButton(QStringLiteral("Ok"), this);
    m_ok->setObjectName("okButton");
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName("cancelButton");

    // Neither option may be ticked: a patient's sex can be unknown.
    auto* sexGroup = new QButtonGroup(this);
    sexGroup->setExclusive(false);
    sexGroup->addButton(m_male);
    sexGroup->addButton(m_female);
    connect(m_male, &QRadioButton::toggled, this, [this](bool on) { if (on) m_female->setChecked(false); });
    connect(m_female, &QRadioButton::toggled, this, [this](bool on) { if (on) m_male->setChecked(false); });

    auto* person = new QGridLayout;
    int row = 0;
    for (auto [label, edit] : {std::pair{m_numberLabel, m_number}, {m_surnameLabel, m_surname},
                               {m_firstNameLabel, m_firstName}, {m_secondSurnameLabel, m_secondSurname}}) {
        person->addWidget(label, row, 0);
        person->addWidget(edit, row++, 1, 1, 6);
    }
    person->addWidget(m_sexLabel, row, 0);
    person->addWidget(m_male, row, 1, 1, 2);
    person->addWidget(m_female, row++, 3, 1, 2);
    person->addWidget(m_bornLabel, row, 0);
    person->addWidget(m_dayLabel, row, 1);
    person->addWidget(m_day, row, 2);
    person->addWidget(m_monthLabel, row, 3);
    person->addWidget(m_month, row, 4);
    person->addWidget(m_yearLabel, row, 5);
    person->addWidget(m_year, row++, 6);
    person->addWidget(m_heightLabel, row, 0);
    person->addWidget(m_height, row, 1, 1, 2);
    person->addWidget(m_weightLabel, row, 3);
    person->addWidget(m_weight, row++, 4, 1, 3);

    auto* address = new QGridLayout(m_addressGroup);
    row = 0;
    for (auto [label, edit] : {std::pair{m_streetLabel, m_street}, {m_houseNumberLabel, m_houseNumber},
                               {m_postalCodeLabel, m_postalCode}, {m_cityLabel, m_city}}) {
        address->addWidget(label, row, 0);
        address->addWidget(edit, row++, 1);
    }

    auto* extra = new QGridLayout(m_extra);
    extra->setContentsMargins(0, 0, 0, 0);
    row = 0;
    for (auto [label, edit] : {std::pair{m_countryLabel, m_country}, {m_insuranceLabel, m_insurance},
                               {m_phoneLabel, m_phone}}) {
        extra->addWidget(label, row, 0);
        extra->addWidget(edit, row++, 1);
    }
    extra->addWidget(m_infoLabel, row++, 0, 1, 2);
    extra->addWidget(m_info, row, 0, 1, 2);

    auto* top = new QHBoxLayout;
    top->addLayout(person, 3);
    top->addWidget(m_addressGroup, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_extra);
    layout->addLayout(buttons);

    if (m_nView == kViewCompact) {
        m_addressGroup->hide();
        m_extra->hide();
        for (QLineEdit* e : {m_day, m_month, m_year})
            e->setEnabled(false);
        resize(531, 313);
    } else {
        resize(634, 502);
    }
    // Nothing is editable until EnableFields (views 1 and 2).
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->setReadOnly(true);
    m_info->setReadOnly(true);
    m_male->setEnabled(false);
    m_female->setEnabled(false);

    for (QLineEdit* e : {m_number, m_surname, m_firstName})
        connect(e, &QLineEdit::textChanged, this, &PatientDataForm::UpdateOk);
    connect(m_info, &QPlainTextEdit::textChanged, this, &PatientDataForm::LimitInfo);
    connect(m_ok, &QPushButton::clicked, this, &PatientDataForm::OnOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    SetCaptions();
}

void PatientDataForm::SetCaptions()
{
    setWindowTitle(T(StringId::kPatientData));
    m_numberLabel->setText(QStringLiteral("ID:"));
    m_surnameLabel->setText(T(StringId::kSurname));
    m_firstNameLabel->setText(T(StringId::kFirstName));
    m_secondSurnameLabel->setText(T(StringId::k2ndSurname));
    m_sexLabel->setText(T(StringId::kSex));
    m_male->setText(T(StringId::kMale));
    m_female->setText(T(StringId::kFemale));
    m_bornLabel->setText(T(StringId::kDateOfBirth));
    m_dayLabel->setText(T(StringId::kDay));
    m_monthLabel->setText(T(StringId::kMonth));
    m_yearLabel->setText(T(StringId::kYear));
    m_heightLabel->setText(T(StringId::kHeight));
    m_weightLabel->setText(T(StringId::kWeight));
    m_addressGroup->setTitle(T(StringId::kAddress));
    m_streetLabel->setText(T(StringId::kStreet));
    m_houseNumberLabel->setText(T(StringId::kNumber));
    m_postalCodeLabel->setText(T(StringId::kPostalCode));
    m_cityLabel->setText(T(StringId::kCity));
    m_countryLabel->setText(T(StringId::kCountry));
    m_insuranceLabel->setText(T(StringId::kInsuranceNumber));
    m_phoneLabel->setText(T(StringId::kPhoneNumber));
    m_infoLabel->setText(T(StringId::kOtherInformation));
    m_cancel->setText(T(StringId::kCancel));
}

void PatientDataForm::SetSex(int sex)
{
    m_male->setChecked(sex == 1);
    m_female->setChecked(sex == 2);
}

void PatientDataForm::SetTextFields(PatientData* record)
{
    m_pPatientData = record;
    SetCaptions();
    // The window may be reused, so every field is set, filled or not.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        e->clear();
    m_info->clear();
    SetSex(0);
    if (m_nView != kViewNew && record) {
        const PatientData& p = *record;
        m_number->setText(FieldText(p.szPatientNumber));
        m_surname->setText(FieldText(p.szSurname));
        m_firstName->setText(FieldText(p.szFirstName));
        m_secondSurname->setText(FieldText(p.szSecondSurname));
        m_height->setText(QString::number(p.nHeight));
        m_weight->setText(QString::number(p.nWeight));
        SetSex(p.nSex);
        if (p.bornDate.day > 0)
            m_day->setText(QString::number(p.bornDate.day));
        if (p.bornDate.month > 0)
            m_month->setText(QString::number(p.bornDate.month));
        if (p.bornDate.year > 0)
            m_year->setText(QString::number(p.bornDate.year));
        if (m_nView == kViewEdit) {
            m_street->setText(FieldText(p.szStreet));
            m_houseNumber->setText(FieldText(p.szHouseNumber));
            m_postalCode->setText(FieldText(p.szPostalCode));
            m_city->setText(FieldText(p.szCity));
            m_country->setText(FieldText(p.szCountry));
            m_insurance->setText(FieldText(p.szInsuranceNumber));
            m_phone->setText(FieldText(p.szPhoneNumber));
            m_info->setPlainText(FieldText(p.szAdditionalInfo));
            EnableFields();
        }
    }
    // A new patient is always entered, so view 1 is editable at once.
    if (m_nView == kViewNew)
        EnableFields();
    UpdateOk();
}

void PatientDataForm::EnableFields()
{
    if (m_nView == kViewCompact)
        return;
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        e->setReadOnly(false);
        e->setEnabled(true);
    }
    m_info->setReadOnly(false);
    m_male->setEnabled(true);
    m_female->setEnabled(true);
    UpdateOk();
}

void PatientDataForm::UpdateOk()
{
    if (m_nView == kViewCompact) {
        m_ok->setEnabled(true);
        return;
    }
    m_ok->setEnabled(!m_number->text().isEmpty() || !m_surname->text().isEmpty() || !m_firstName->text().isEmpty());
}

void PatientDataForm::LimitInfo()
{
    const QString text = m_info->toPlainText();
    if (text.size() <= kInfoMax)
        return;
    const QSignalBlocker block(m_info);
    m_info->setPlainText(CutToField(text, kInfoMax));
    m_info->moveCursor(QTextCursor::End);
}

void PatientDataForm::OnOk()
{
    if (m_nView != kViewCompact) {
        if (!m_ok->isEnabled())
            return;
        if (const int problem = FieldProblem(); problem != 0) {
            // The window stays open with what was typed, so it can be corrected.
            ShowMessage(T(problem).toStdU16String());
            return;
        }
        StoreFields();
    }
    accept();
}

int PatientDataForm::FieldProblem() const
{
    // A whole date must be a calendar day, and no patient is born after today.
    const int day = DatePart(m_day, 1, 31), month = DatePart(m_month, 1, 12), year = DatePart(m_year, 1881, 2231);
    ARBaseDate today;
    ConvertDate1(today);
    if (day > 0 && month > 0 && year > 0) {
        const ARBaseDate born{year, int8_t(month), int8_t(day)};
        if (!IsCalendarDate(born))
            return kStrBirthDateInvalid;
        if (AgeAt(born, today) < 0)
            return kStrBirthDateFuture;
    } else if (year > today.year) {
        return kStrBirthDateFuture;
    }
    // Zero or an empty field means not known; anything else must be human.
    const auto outside = [](const QLineEdit* e, int lo, int hi) {
        bool ok = false;
        const int v = e->text().trimmed().toInt(&ok);
        return ok && v != 0 && (v < lo || v > hi);
    };
    if (outside(m_height, 20, 250))
        return kStrHeightRange;
    if (outside(m_weight, 1, 400))
        return kStrWeightRange;
    return 0;
}

void PatientDataForm::StoreFields()
{
    if (!m_pPatientData)
        return;
    PatientData& p = *m_pPatientData;
    StoreText(p.szPatientNumber, m_number->text());
    StoreText(p.szFirstName, m_firstName->text());
    StoreText(p.szSurname, m_surname->text());
    StoreText(p.szSecondSurname, m_secondSurname->text());

    // An empty or unreadable number keeps what the record held.
    bool ok = false;
    const short weight = m_weight->text().trimmed().toShort(&ok);
    if (ok)
        p.nWeight = weight;
    const short height = m_height->text().trimmed().toShort(&ok);
    if (ok)
        p.nHeight = height;

    p.bornDate.day = int8_t(DatePart(m_day, 1, 31));
    p.bornDate.month = int8_t(DatePart(m_month, 1, 12));
    p.bornDate.year = DatePart(m_year, 1881, 2231);

    StoreText(p.szStreet, m_street->text());
    StoreText(p.szHouseNumber, m_houseNumber->text());
    StoreText(p.szPostalCode, m_postalCode->text());
    StoreText(p.szCity, m_city->text());
    StoreText(p.szInsuranceNumber, m_insurance->text());
    StoreText(p.szPhoneNumber, m_phone->text());
    StoreText(p.szCountry, m_country->text());
    StoreText(p.szAdditionalInfo, m_info->toPlainText());
    p.nSex = int8_t(m_female->isChecked() ? 2 : m_male->isChecked() ? 1 : 0);
}
