#include "database/db_errors.h"

#include "core/message_sink.h"

#include <array>

namespace {

struct Entry {
    DBError error;
    const char* text;
    bool withDetail;
};

constexpr std::array kTable{
    Entry{DBError::PatientCursorPastEnd, "DB error 7219", false},
    Entry{DBError::PatientCursorMismatch, "DB error 7220", false},
    Entry{DBError::ExamCursorMismatch, "DB error 773", false},
    Entry{DBError::ReopenExamination, "Open examination again please. (DB error 7713)", false},
    Entry{DBError::StoreTableFull, "Adding new store is impossible. DB error 7391", false},
    Entry{DBError::StoreNotRemovable, "Error 57099", false},
    Entry{DBError::StoreCountNegative, "Error 5705", false},
    Entry{DBError::PatientFileNotSaved, "The patient list could not be saved; the change was not made. (DB error 7230)", true},
    Entry{DBError::ExamFileNotSaved, "The examination list could not be saved; the change was not made. (DB error 7231)", true},
    Entry{DBError::DescriptionNotSaved, "The examination description could not be saved. (DB error 7232)", true},
    Entry{DBError::StoreBusy, "The store is busy on another workstation; the change was not made. Please try again. (DB error 7233)", true},
    Entry{DBError::StoreNotWritable, "The store folder cannot be written (read-only or unreachable); the change was not made. (DB error 7240)", true},
    Entry{DBError::DamagedFileKept, "A damaged database file was kept under another name before it was replaced. (DB error 7234)", true},
    Entry{DBError::DamagedFileNotKept, "A damaged database file could not be kept aside; the change was not made. (DB error 7235)", true},
    Entry{DBError::FolderNotCreated, "A folder of the store could not be created. (DB error 7236)", true},
    Entry{DBError::NoStoreFolder, "No store folder is open; the change was not made. (DB error 7237)", false},
    Entry{DBError::SignalNotWritten, "The examination signal file could not be written. (DB error 7238)", true},
    Entry{DBError::ExamFilesNotCopied, "The examination files could not be copied; the examination was not added. (DB error 7242)", true},
    Entry{DBError::StoreListNotSaved, "The store list could not be saved. (DB error 7241)", true},
    Entry{DBError::IdentifiersExhausted, "The store has no free identifiers left; the change was not made. (DB error 7239)", false},
};

} // namespace

std::string DBErrorText(DBError error, std::string_view detail)
{
    for (const Entry& e : kTable) {
        if (e.error != error)
            continue;
        std::string text = e.text;
        if (e.withDetail && !detail.empty()) {
            text += "\n";
            text += detail;
        }
        return text;
    }
    return "DB error";
}

void ShowDBError(DBError error, std::string_view detail) { ShowMessage(DBErrorText(error, detail)); }
