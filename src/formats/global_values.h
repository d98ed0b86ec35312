#pragma once
// The global values of an analysis exactly as every output shows them: the
// review and diagnostic windows, the printed and PDF report and
// `ecgtool analyse` all read them here, so no two of them can differ.

#include "formats/ecg_record.h"

#include <string>

struct GlobalValues {
    // -1 where the value was not measured.
    int heartRate = -1;  // /min, 60000 / RR
    int rr = -1;         // ms
    int pDur = -1, pr = -1, qrsDur = -1, qt = -1, qtc = -1;  // ms
    int qtr = -1;        // %, QT against the Hegglin-Holzmann prediction 390 ms * sqrt(RR in s)
    bool any = false;    // the record holds a QRS type at all
};

GlobalValues ReadGlobalValues(const ecg_scp_data& rec);
// The QTr of a QT and an RR interval (ms), -1 when either is missing.
int QTrFromQtAndRR(int qt, int rr);
// The measured QRS configuration of a lead ("qRs", "QS", "rSR'"): the waves
// in their order, upper case from 500 µV, lower case below; "—" when the lead
// was not measured.
std::string QrsConfiguration(const measurement_field& lead);

// The number, or the dash a value that was not measured shows as (UTF-8).
std::string MeasuredText(int value);
inline constexpr const char* kNotMeasuredText = "\xE2\x80\x94";  // "—"
