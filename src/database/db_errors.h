#pragma once
// Every message of the database layer, numbered as users and support staff
// know them; the texts are in the string tables (ours for the cases where
// data would otherwise be lost without a word).

#include "strings/error.h"

#include <string>
#include <string_view>

enum class DBError {
    PatientCursorPastEnd,   // "DB error 7219"
    PatientCursorMismatch,  // "DB error 7220"
    ExamCursorMismatch,     // "DB error 773"
    ReopenExamination,      // "... (DB error 7713)"
    StoreTableFull,         // "... DB error 7391"
    StoreNotRemovable,      // "Error 57099"
    StoreCountNegative,     // "Error 5705"
    PatientFileNotSaved,    // the patient file could not be written
    ExamFileNotSaved,       // the examination file could not be written
    DescriptionNotSaved,    // the description file could not be written
    StoreBusy,              // the store lock could not be had in time
    StoreNotWritable,       // the lock file cannot be made: read-only or unreachable folder
    DamagedFileKept,        // an unreadable file was kept aside before being replaced
    DamagedFileNotKept,     // ... and could not be kept, so the change was refused
    FolderNotCreated,       // a patient or examination folder could not be made
    NoStoreFolder,          // a change on a database that has no store folder
    SignalNotWritten,       // the examination's signal file could not be written
    IdentifiersExhausted,   // the last identifier is the largest 32-bit number
    StoreListNotSaved,      // the lasting store list could not be written
    ExamFilesNotCopied,     // an examination's files could not be copied in, so it was not added
    Count                   // not an error: how many there are
};

// The error as a value (module Database, the DB number as its code).
Error DBErrorValue(DBError error, std::string_view detail = {});
// The text as shown (UTF-8, current language); detail (a file name, the system's reason) is appended to
// the texts of our own messages and ignored by the fixed ones.
std::string DBErrorText(DBError error, std::string_view detail = {});
// Shows the text through the message sink (no title, OK button).
void ShowDBError(DBError error, std::string_view detail = {});
