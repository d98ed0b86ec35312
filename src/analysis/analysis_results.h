#pragma once
// The engine's three byte outputs (a run on an input file) turned into the
// in-memory ECG record: the statements, the global and per-lead measurements,
// and the representative beats. Each reads the buffer a driver delivered
// (AnalysisDriver::TextResult(), MeasurementVector(), Representative()) and
// gives 1.

#include "analysis/analysis_driver.h"
#include "formats/ecg_record.h"
#include "formats/hes_file.h"

#include <string>

// Appends every statement line with a text (kinds B, F, H, Q, R, S, T, Z;
// an R line beginning with "---" is empty) to the record's statements and
// stamps the statement date and time with now.
int SetAnalysisText(const unsigned char* textResult, ecg_scp_data* pScpData);

// Points the block descriptors of pHesFile at the vector's blocks, then fills
// the record's global measurements (one QRS type) and twelve lead records in
// display order.
int SetMeasurementTable(const int16_t* vector, EcgHesFile* pHesFile, ecg_scp_data* pScpData);

// Copies the beat description to `info` (when given), de-interleaves the beats into
// pHesFile's representative buffer and into the examination's reference
// beats, which the record then points at.
int SetRepresentativeData(const unsigned char* representative, EcgHesFile* pHesFile, ecg_scp_data* pScpData,
                          reference_beats& beats, REPINFO* info = nullptr);

// Our own: the statement acronym the engine puts after a line's text (empty
// when there is none), for the record's statement i in line order of the last
// delivery. Useful for tools and the hospital interface.
std::string AnalysisStatementAcronym(const unsigned char* textResult, int nLine);
