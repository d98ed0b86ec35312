#include "windows/database/import_exam.h"

#include "core/text.h"
#include "database/patient_db.h"
#include "interface/import_match.h"
#include "platform/ui_text.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>

#include <algorithm>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
template <std::size_t N>
QString Q(const char16_t (&buf)[N])
{
    const std::u16string_view s = BufferText(buf);
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// "Surname First, number, 1953.05.08" with the empty parts left out.
QString RecordPatientText(const PatientData& p)
{
    QStringList parts;
    const QString name = (Q(p.szSurname) + ' ' + Q(p.szFirstName)).trimmed();
    for (const QString& part : {name, Q(p.szPatientNumber).trimmed(), ImportDateText(p.bornDate).trimmed()})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QStringLiteral(", "));
}
} // namespace

QString ImportDateText(const ARBaseDate& d)
{
    if (!(d.year > 1880 && d.year < 2230))
        return QStringLiteral(" ");
    QString s = QString::number(d.year);
    if (d.month >= 1 && d.month <= 12)
        s += '.' + Two(d.month);
    if (d.day >= 1 && d.day <= 31)
        s += '.' + Two(d.day);
    return s;
}

ImportExam::ImportExam(CPatientDataBase* db, const PatientData* imported, QWidget* parent) : QDialog(parent)
{
    setObjectName("ImportExam");
    setWindowTitle(QStringLiteral("ImportExam"));
    m_label = new QLabel(T(StringId::kChoosePatientCheckNew), this);
    m_recordPatient = new QLabel(this);
    m_recordPatient->setObjectName("recordPatient");
    if (imported)
        m_recordPatient->setText(HasNoPatientData(*imported)
                                     ? T(StringId::kRecordingHoldsNoPatient)
                                     : T(StringId::kPatientInRecording).arg(RecordPatientText(*imported)));
    m_list = new QTreeWidget(this);
    m_list->setObjectName("importList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({T(StringId::kNumber), T(StringId::kFirstName), T(StringId::kSurname),
                             T(StringId::kDateOfBirth), QStringLiteral("Id")});
    m_list->setColumnWidth(1, 80);
    m_list->setColumnWidth(2, 90);
    m_list->setColumnWidth(3, 80);
    m_list->setColumnWidth(4, 2);
    m_newPatient = new QCheckBox(T(StringId::kNewPatient), this);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_cancel = new QPushButton(T(StringId::kCancel), this);

    if (db && imported) {
        for (int i = 0; i < db->GetSize(); ++i) {
            const PatientData& p = db->At(std::size_t(i));
            if (!ImportedPatientMatches(*imported, p))
                continue;
            AddRow(p);
        }
    }
    FitColumns();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_newPatient);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_recordPatient);
    layout->addWidget(m_label);
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ImportExam::UpdateOk);
    connect(m_newPatient, &QCheckBox::toggled, this, [this](bool on) {
        m_list->setEnabled(!on);
        if (!on)
            m_list->clearSelection();
        UpdateOk();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        m_nNewPatient = m_newPatient->isChecked() ? 1 : 0;
        const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
        m_nSelPatientID = !m_nNewPatient && !selected.isEmpty() ? selected.first()->data(0, Qt::UserRole).toInt() : 0;
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    UpdateOk();
}

QTreeWidgetItem* ImportExam::AddRow(const PatientData& p)
{
    auto* row = new QTreeWidgetItem(m_list, {Q(p.szPatientNumber), Q(p.szFirstName), Q(p.szSurname),
                                             ImportDateText(p.bornDate), QString::number(p.nPatientID)});
    row->setData(0, Qt::UserRole, p.nPatientID);
    ++m_nPatients;
    return row;
}

void ImportExam::OfferPatient(const PatientData& patient, bool select)
{
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < m_list->topLevelItemCount() && !row; ++i)
        if (m_list->topLevelItem(i)->data(0, Qt::UserRole).toInt() == patient.nPatientID)
            row = m_list->takeTopLevelItem(i);
    if (!row) {
        row = AddRow(patient);
        m_list->takeTopLevelItem(m_list->indexOfTopLevelItem(row));
    }
    m_list->insertTopLevelItem(0, row);
    FitColumns();
    if (select) {
        m_list->setCurrentItem(row);
        row->setSelected(true);
        m_ok->setDefault(true);
    }
    UpdateOk();
}

void ImportExam::FitColumns()
{
    m_list->resizeColumnToContents(0);
    // The usual widths, wider where a caption or a name needs it.
    for (int c = 1; c <= 3; ++c) {
        const int usual = m_list->columnWidth(c);
        m_list->resizeColumnToContents(c);
        m_list->setColumnWidth(c, std::max(usual, m_list->columnWidth(c)));
    }
    // Every column in view: the dialog is as wide as the rows it lists.
    m_list->setMinimumWidth(m_list->header()->length() + 2 * m_list->frameWidth() +
                            m_list->verticalScrollBar()->sizeHint().width());
}

void ImportExam::UpdateOk()
{
    m_ok->setEnabled(m_newPatient->isChecked() || !m_list->selectedItems().isEmpty());
}
