#pragma once
// Which patients of a store may be the patient of an imported examination:
// the same first and last name, and the same birth date wherever both dates
// are plausible. And whether the examination itself is in the store already.

#include "core/records.h"

#include <filesystem>

class CExamDataBase;
class ExamFile;

bool ImportedPatientMatches(const PatientData& imported, const PatientData& stored);

// True when the record names nobody: no patient number and no names (blanks
// count as nothing). Such a recording cannot be matched by its tags.
bool HasNoPatientData(const PatientData& imported);

// An examination of the store recorded at the same moment as the one just
// read into `read` (from `source`), with the same signal: for SCP-ECG the
// same samples of the eight recorded leads (a copy rewritten after a change
// of name still counts), for a long recording the same file content. Gives
// its record (nExamID > 0), or a record with nExamID -1 when there is none.
ExamData FindStoredCopy(const CExamDataBase& exams, const std::filesystem::path& storeFolder, const ExamData& exam,
                        const ExamFile& read, const std::filesystem::path& source, bool isScp);
