#include "database/db_errors.h"

#include "strings/error.h"

#include <array>

namespace {

// The numbered texts without words of their own are the table's prefix
// followed by the number; the others carry their number in the text.
struct Entry {
    DBError error;
    int code;
    StringId textId;
    bool numberAppended;
    bool withDetail;
};

constexpr std::array kTable{
    Entry{DBError::PatientCursorPastEnd, 7219, StringId::kDBErrorNumber, true, false},
    Entry{DBError::PatientCursorMismatch, 7220, StringId::kDBErrorNumber, true, false},
    Entry{DBError::ExamCursorMismatch, 773, StringId::kDBErrorNumber, true, false},
    Entry{DBError::ReopenExamination, 7713, StringId::kDBReopenExamination, false, false},
    Entry{DBError::StoreTableFull, 7391, StringId::kDBStoreTableFull, false, false},
    Entry{DBError::StoreNotRemovable, 57099, StringId::kErrorNumber, true, false},
    Entry{DBError::StoreCountNegative, 5705, StringId::kErrorNumber, true, false},
    Entry{DBError::PatientFileNotSaved, 7230, StringId::kDBPatientFileNotSaved, false, true},
    Entry{DBError::ExamFileNotSaved, 7231, StringId::kDBExamFileNotSaved, false, true},
    Entry{DBError::DescriptionNotSaved, 7232, StringId::kDBDescriptionNotSaved, false, true},
    Entry{DBError::StoreBusy, 7233, StringId::kDBStoreBusy, false, true},
    Entry{DBError::StoreNotWritable, 7240, StringId::kDBStoreNotWritable, false, true},
    Entry{DBError::DamagedFileKept, 7234, StringId::kDBDamagedFileKept, false, true},
    Entry{DBError::DamagedFileNotKept, 7235, StringId::kDBDamagedFileNotKept, false, true},
    Entry{DBError::FolderNotCreated, 7236, StringId::kDBFolderNotCreated, false, true},
    Entry{DBError::NoStoreFolder, 7237, StringId::kDBNoStoreFolder, false, false},
    Entry{DBError::SignalNotWritten, 7238, StringId::kDBSignalNotWritten, false, true},
    Entry{DBError::ExamFilesNotCopied, 7242, StringId::kDBExamFilesNotCopied, false, true},
    Entry{DBError::StoreListNotSaved, 7241, StringId::kDBStoreListNotSaved, false, true},
    Entry{DBError::IdentifiersExhausted, 7239, StringId::kDBIdentifiersExhausted, false, false},
};

} // namespace

Error DBErrorValue(DBError error, std::string_view detail)
{
    for (const Entry& e : kTable) {
        if (e.error != error)
            continue;
        if (e.numberAppended)
            return MakeError(ErrorModule::Database, e.code, e.textId, std::to_string(e.code));
        return MakeError(ErrorModule::Database, e.code, e.textId, e.withDetail ? detail : std::string_view(), u"\n");
    }
    return MakeError(ErrorModule::Database, 0, StringId::kDBErrorNumber);
}

std::string DBErrorText(DBError error, std::string_view detail) { return ErrorUtf8(DBErrorValue(error, detail)); }

void ShowDBError(DBError error, std::string_view detail) { ShowError(DBErrorValue(error, detail)); }
