#pragma once
// The store list window. It works on its own copy of the store table; after
// "Ok" the caller takes m_pDBPathVector and, in copy view, m_nCurrStoreId
// (the destination store).

#include "formats/auxlib.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

class StoreListForm : public QDialog {
    Q_OBJECT
public:
    // currentStore is the source store in copy view.
    StoreListForm(const StoreTable& table, int currentStore, bool copyMode, QWidget* parent = nullptr);

    StoreTable m_pDBPathVector;
    int m_nCurrStoreId = -1;  // the chosen store, -1 while none is chosen

    QLabel* m_label;
    QTreeWidget* m_list;
    QPushButton* m_btnAddNew;
    QPushButton* m_btnAddExisting;
    QPushButton* m_btnDisconnect;
    QPushButton* m_btnChangeName;
    QPushButton* m_ok;
    QPushButton* m_cancel;

private:
    void FillList();
    void OnSelection();
    void OnAddStore(bool existing);
    void OnDisconnect();
    void OnChangeName();
    void UpdateButtons();

    int m_nSourceStore;
    bool m_bCopyMode;
    int m_nRows = 0;
};
