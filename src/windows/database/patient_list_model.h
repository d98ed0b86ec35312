#pragma once
// The patient list of a store tab as a model: a store may hold tens of
// thousands of patients, and one widget item per row would make filling and
// searching the list slow.

#include <QAbstractTableModel>
#include <QStringList>

#include <array>
#include <vector>

class PatientListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Row {
        int32_t id = 0;
        std::array<QString, 4> text;   // number, first name, surname, birth date
        std::array<QString, 4> lower;  // the same lower-cased, for quick find
    };

    explicit PatientListModel(QObject* parent = nullptr);

    void SetRows(std::vector<Row> rows);
    void SetHeaders(const QStringList& headers);
    // The row that is ticked; -1 for none.
    void SetCheckedRow(int row);
    int CheckedRow() const { return m_checked; }

    const Row& At(int row) const { return m_rows[std::size_t(row)]; }
    int RowOfId(int32_t id) const;
    int Count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // The user ticked a row's check box.
    void rowTicked(int row);

private:
    std::vector<Row> m_rows;
    QStringList m_headers;
    int m_checked = -1;
};
