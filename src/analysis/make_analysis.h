#pragma once
// One analysis of a reviewed examination, start to end: the patient's birth
// date, the engine's input from a 10-second stretch (made in memory, no file),
// the run, and the outputs copied into the record. The diagnostic window's MakeAnalysis calls
// this; the messages for the user go through the message sink.

#include "analysis/analysis_driver.h"
#include "analysis/engine_results.h"
#include "core/records.h"
#include "formats/ecg_record.h"
#include "formats/hes_file.h"

#include <filesystem>
#include <functional>
#include <string>

class CEcgScpData;
class CPatientDataBase;

// 1 when the record now holds a new analysis, 0 otherwise (the record's
// previous analysis is then untouched). pEcgScpData is the reader whose lead
// group holds the signal, nAnaTimePos the start in ms (ignored for a long
// recording, whose loaded stretch begins at the start), pHesFile the window's
// HES object (its representative buffer and block descriptors are filled).
// With nShowAnaError 1 a failure is shown to the user.
// The driver runs the engine and keeps the outcome (Result(), LastRefusal(),
// LastRun()) and the birth-date dialog.
int MakeAnalysis(AnalysisDriver& driver, PatientData* pCurrPatientData, CPatientDataBase* pPatientBase, EcgHesFile* pHesFile,
                 CEcgScpData* pEcgScpData, int nShowAnaError, int nAnaTimePos, int nLongExam, ExamData* pExamData,
                 ecg_scp_data* pScpData, const std::filesystem::path& programFolder = ".");

// The string identifier of the message for an engine result code: 131, 132,
// 133 for 100, 110, 120; 0 (the prefix alone) for other codes 1-299; 138-142
// for 300-398 ... 700-798; 143 for 1000; 144 for anything else.
int AnalysisErrorStringId(int nResult);
// "Analysis error: " and that message as an error value (module Analysis,
// the result code), and its text in the current language.
Error AnalysisError(int nResult);
std::u16string AnalysisErrorText(int nResult);
// Shows the message for the driver's last result.
void PrintAnalysisError(const AnalysisDriver& driver);
