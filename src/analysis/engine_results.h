#pragma once
// The engine's typed analysis taken into the examination's record: the
// statements, the global and per-lead measurements and the representative
// beats, straight from hes::EngineAnalysis (no text lines, vector or
// interleaved bytes in between). The byte outputs of the driver's contract
// stay for the input-file adapter (analysis_results.h).

#include "engine/engine.h"
#include "formats/ecg_record.h"
#include "formats/hes_file.h"

#include <functional>
#include <vector>

// What one in-memory run delivered.
struct EngineRun {
    int result = -1;  // the engine's code, -1 when the driver stopped before it
    hes::EngineAnalysis analysis;
    std::vector<hes::StatementLine> statements;  // in the run's language; delivered for codes below 1000
    bool beatsDelivered = false;                 // code 0 or 600-999
    bool measurementsDelivered = false;          // codes below 1000
};

// The record points at the beats, whose twelve leads lie one after another in
// their block (perLead samples each); beat j goes to the slot of its lead code.
void PointAtBeats(ecg_scp_data& rec, reference_beats& beats, const std::function<int(int)>& codeOfBeat, int perLead);
// Twelve lead records in display order, all values 0 until `fill` sets them
// (lead index, the record's values); a sentinel becomes "not present".
void FillLeadTable(ecg_scp_data& rec, const std::function<void(int, int16_t*)>& fill);
// The statement date and time become now, the count the list's.
void StampStatements(textual_diagnostic& d);
// Appends the lines with a text (an R line beginning with "---" counts as
// empty) to the statements, numbered, and stamps them.
void TakeStatements(const std::vector<hes::StatementLine>& lines, textual_diagnostic& d);

// Clears nothing: the caller clears the record's previous analysis first.
// Statements with a text (an R line beginning with "---" counts as empty),
// stamped with now; the global values (one QRS type) and twelve lead records
// in display order, a value the engine did not measure kept "not present";
// the beats into `beats` (which the record then points at) and, lead after
// lead, into pHesFile's representative buffer when one is given. 1.
int TakeEngineAnalysis(const EngineRun& run, ecg_scp_data& rec, reference_beats& beats, EcgHesFile* pHesFile);
