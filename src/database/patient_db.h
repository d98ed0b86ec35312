#pragma once
// The patients of one store: "dbfile2.dat" in the store folder, held in
// memory as a list in the patient order with a cursor. Every change
// (AddPatient, CopyPatient, DelPatient, UpdatePatientData) locks the file,
// takes in what another workstation wrote meanwhile, applies itself to that
// fresh list and writes the whole file before it returns; on a failure the
// list is as before and the user was told.

#include "core/records.h"
#include "database/db_list_file.h"

#include <filesystem>
#include <memory>
#include <vector>

class CPatientDataBase : public CDBListFile {
public:
    // Without a buffer, one of its own is made; stores share one. No folder
    // is created here: the program makes its main store folder at start.
    explicit CPatientDataBase(std::shared_ptr<DBFileBuffer> buffer = nullptr);

    // True when "dbfile2.dat" of the folder was read whole. The folder is
    // remembered even on false, so the first change creates the file there.
    bool OpenPatientFile(const std::filesystem::path& storePath);
    // Writes the list whole (after taking in a change made elsewhere).
    bool UpdateDBFile();

    // Gives the patient the next identifier, adds it, creates "pat%d".
    bool AddPatient(PatientData& patient);
    // The identifier of an equal patient of this store, else of the patient
    // just added; 0 when it could not be added.
    int32_t CopyPatient(const PatientData& patient);
    bool DelPatient(const PatientData& patient, int32_t& neighbourId);
    bool UpdatePatientData(const PatientData& patient);

    bool GetCurrent(PatientData& patient, int32_t expectedId = -1);
    bool SetCurrent(int32_t patientId);
    bool FindPatient(const PatientData& patient, int32_t& patientId);
    bool QuickFindPatient(const PatientData& patient, int32_t& patientId);
    bool MoveFirst();
    bool MoveNext();
    bool IsLast() const { return m_nCursor >= m_list.slots.size(); }
    int GetSize() const { return int(m_list.slots.size()); }
    bool RemoveAll();

    // The patient at a list position (list order), built from its record.
    PatientData At(std::size_t i) const;
    // The patient with this identifier (the first in list order), built
    // from its record; the cursor stays. False when there is none.
    bool GetById(int32_t patientId, PatientData& patient) const;

protected:
    bool ParseRecords(std::vector<uint8_t>& bytes, bool mayTake, std::size_t begin, std::size_t end,
                      int32_t count, std::size_t& stop) override;
    void AdoptPending(bool sort, bool keepCursor) override;
    void DropPending() override { m_pending = List{}; }
    void ClearList() override;
    int32_t RecordCount() const override { return int32_t(m_list.slots.size()); }
    void SerializeRecords(std::vector<uint8_t>& out) const override;
    int32_t HighestFolderId() const override;

private:
    // One patient as the list keeps it: the bytes of its record as the file
    // had them (or as our writer made them after a change), and its names
    // for the order. The 2.5 KB PatientData is built only when asked for,
    // so a large store opens without making one per patient.
    struct Slot {
        std::size_t record = 0;  // offset in List::bytes
        uint32_t length = 0;
        int32_t id = 0;
        std::size_t names = 0;  // offset in List::names: surname, then first name
        uint16_t surnameLen = 0;
        uint16_t firstNameLen = 0;
    };
    struct List {
        std::vector<Slot> slots;
        std::vector<uint8_t> bytes;
        std::vector<char16_t> names;
    };

    // Indexes the record at bytes[pos] (its bytes already in list.bytes at
    // the same offset); false when a field reaches past end.
    static bool IndexRecord(List& list, const uint8_t* bytes, std::size_t& pos, std::size_t end, Slot& slot);
    // Appends the patient's record to the list's bytes and indexes it.
    Slot AppendRecord(const PatientData& patient);
    void Decode(const Slot& slot, PatientData& patient) const;
    bool Less(const Slot& a, const Slot& b) const;
    void Sort();
    void TrimTo(std::size_t bytes, std::size_t names);

    int32_t AddLocked(PatientData& patient);
    // The list position of an identifier (size() when none): through a
    // table by identifier, built again on first use after the list changed.
    std::size_t IndexOf(int32_t patientId) const;
    void BuildIdTable() const;
    void ListChanged() { m_bIdTableBuilt = false; }
    int32_t CursorId() const;
    void CursorTo(int32_t patientId);

    List m_list;
    List m_pending;
    std::size_t m_nCursor = 0;
    // m_idTable[id]: list position + 1 of the first patient with that
    // identifier, 0 none. Left unused (a walk instead) when the identifiers
    // are too sparse for a table of that size.
    mutable std::vector<uint32_t> m_idTable;
    mutable bool m_bIdTableBuilt = false;
    mutable bool m_bIdTableUsable = false;
};

// Serializes one patient as its record (length and the 20 fields).
void AppendPatientRecord(std::vector<uint8_t>& out, const PatientData& patient);
