#include "windows/database/patient_list_model.h"

PatientListModel::PatientListModel(QObject* parent) : QAbstractTableModel(parent) {}

void PatientListModel::SetRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_checked = -1;
    endResetModel();
}

void PatientListModel::SetHeaders(const QStringList& headers)
{
    m_headers = headers;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void PatientListModel::SetCheckedRow(int row)
{
    const int old = m_checked;
    m_checked = row >= 0 && row < Count() ? row : -1;
    for (int r : {old, m_checked})
        if (r >= 0 && r < Count())
            Q_EMIT dataChanged(index(r, 0), index(r, 0), {Qt::CheckStateRole});
}

int PatientListModel::RowOfId(int32_t id) const
{
    for (int i = 0; i < Count(); ++i)
        if (m_rows[std::size_t(i)].id == id)
            return i;
    return -1;
}

int PatientListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

int PatientListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant PatientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= Count())
        return {};
    const Row& r = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return r.text[std::size_t(index.column())];
    case Qt::UserRole: return r.id;
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return index.row() == m_checked ? Qt::Checked : Qt::Unchecked;
        return {};
    default: return {};
    }
}

bool PatientListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0)
        return false;
    if (value.toInt() == Qt::Checked)
        Q_EMIT rowTicked(index.row());
    else if (index.row() == m_checked)
        SetCheckedRow(-1);
    return true;
}

QVariant PatientListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers[section];
    return {};
}

Qt::ItemFlags PatientListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}
