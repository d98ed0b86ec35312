#pragma once
// The store table and the databases of every store: up to 8 stores side by
// side, slot 0 the main store, slots filled from 0 upwards without gaps. The
// patient databases of all stores share one file buffer, the examination
// databases another. The windows (tabs, folder dialog, name window, store
// list window) sit above this and call these operations.

#include "core/records.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "formats/auxlib.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>

// The check of "Add existing store": the folder holds a "dbfile2.dat" whose
// first 4 bytes are a version from 2 to 99.
bool IsValidStoreFolder(const std::filesystem::path& folder);

// Opens both files of the store folder side by side (the examinations' on
// a second thread: an opening shows no message and the two databases share
// nothing). Gives what OpenPatientFile gave.
bool OpenStoreDatabases(CPatientDataBase& patients, CExamDataBase& exams, const std::filesystem::path& folder);

// The end of New_Store_Folder once folder and name were chosen: fills the
// slot and gives 1, or shows "Adding new store is impossible. DB error 7391"
// and gives 0 when the slot is 8 or above.
int PlaceStoreInSlot(StoreTable& table, int slot, const std::u16string& folder, const std::u16string& name);

class CStoreSet {
public:
    // The store list is read from and written to `listFile`.
    explicit CStoreSet(std::filesystem::path listFile = kStoreListFile);

    // Reads the table, marks the default store, creates and opens the
    // databases of every store; an empty main store path is "DataBase".
    // Gives the number of stores.
    int OpenStores(int defaultStoreId = 0);

    // At start the main tab shows the default store: the databases of slot
    // 0 are opened from its path. False when its patient file does not open
    // (the caller then shows its start-up error).
    bool OpenStartStore();

    const StoreTable& Table() const { return m_table; }
    int GetStoreCount() const { return m_nStoreCount; }
    int GetCurrentStore() const { return m_nCurrStoreId; }
    CPatientDataBase& PatientDB(int store) { return *m_stores[std::size_t(Clamp(store))].patients; }
    CExamDataBase& ExamDB(int store) { return *m_stores[std::size_t(Clamp(store))].exams; }

    // Adds a store in the first free slot after folder and name were chosen
    // (AddNewStoreFolder): saves the table, opens its databases (a new, empty
    // folder is an empty store) and makes it current. Gives its number, or -1.
    int AddStore(const std::u16string& folder, const std::u16string& name);
    // Disconnects store 1..7: later stores move down one slot; the folder
    // stays on disk. "Error 57099" for any other number.
    bool RemoveStore(int store);
    bool ChangeStoreName(int store, const std::u16string& name);
    // 1 .. count-1 selects that store, anything else the main store; gives
    // the current store.
    int SetCurrentStoreDB(int store);
    // The store list window's table after OK: stores whose path changed are
    // reopened, renamed ones renamed, emptied ones disconnected. Gives the
    // current store afterwards.
    int ApplyStoreList(const StoreTable& table);

private:
    struct Store {
        std::unique_ptr<CPatientDataBase> patients;
        std::unique_ptr<CExamDataBase> exams;
    };
    int Clamp(int store) const { return store >= 0 && store < m_nStoreCount ? store : 0; }
    void OpenStore(int slot);
    void SaveTable();

    StoreTable m_table;
    std::filesystem::path m_listFile;
    std::array<Store, kStoreCount> m_stores;
    std::shared_ptr<DBFileBuffer> m_pPatientBuffer;
    std::shared_ptr<DBFileBuffer> m_pExamBuffer;
    int m_nStoreCount = 1;
    int m_nCurrStoreId = 0;
};
