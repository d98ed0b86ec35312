#pragma once
// The print settings of one job and their two stored sets: "Printing" (main:
// printouts, PDF files, e-mail, hospital interface) and "Printing2" (printouts
// handed to the patient).

#include <cstdint>

struct sig_lead_group;

struct PrintSignalParams {
    int32_t speed = 0;            // tenths of mm/s: 25 ... 1000
    int32_t amplitude = 0;        // mm/mV: 5 ... 50
    int32_t leadNo = 0;           // leads per page in automatic selection: 1, 3, 6, 12
    int32_t onePage = 1;          // 1 = one page, N > 1 = N page windows
    int32_t startTime = 0;        // 0 = from the start, -1 = from the review position
    int32_t timeSpan = 0;         // stored only
    int32_t landscape = 0;
    int32_t gridThickness = 10;   // printer grid 0 ... 100
    int32_t downIIchannel = 0;    // lead II strip under a two-column page
    int32_t anaWithSignal = 1;    // short analysis line on signal pages
    int32_t pdfGridLines = 0;     // PDF millimetre marks: 1 lines, 0 points
    int32_t autoLeads = 0;        // 1 automatic lead groups, 0 manual
    uint8_t manualSet[12] = {};   // I, II, III, aVR, aVL, aVF, V1 ... V6
    int32_t printReport = 0;
    int32_t printAnaInterpret = 1;
    int32_t mmGridPdf = 1;        // 0 none, 1 coloured, 2 black and white
    int32_t twoColumns = 0;
    int32_t longExam = 0;         // set by the caller per job
    int32_t examLength = 0;       // ms, set by the caller
    int32_t anaStartTime = 0;     // ms, set by the caller
};

// Set numbers: 1 = main, anything else = second.
constexpr int kPrintConfMain = 1;
constexpr int kPrintConfSecond = 2;


// Reads set nConf into params; fields whose value is absent or out of range
// keep what they held. 1 when the set exists, 0 when it or its "speed" is
// absent. A value that is not a decimal integer stops the reading there.
int ReadPrintParams(PrintSignalParams& params, int nConf);

// The settings of the analysis report's printout: one portrait page at
// 25 mm/s and 10 mm/mV, six leads, the report, from the analysis start.
PrintSignalParams AnalysisReportParams(int32_t examLength, int32_t analysisStart);
// One landscape page of twelve leads at 25 mm/s and 10 mm/mV, the lead
// layout chosen by the page: what the tools and tests print unless told otherwise.
PrintSignalParams TwelveLeadPageParams(int32_t examLength);
// Writes the values the configuration dialog owns into set nConf.
void SavePrintParams(const PrintSignalParams& params, int nConf);
// The two PDF grid values, edited by the PDF export form, main set only.
void SavePdfGridParams(const PrintSignalParams& params);

// Fills pGroup for the first page of params from the record's lead group:
// automatic selection takes group 0 of leadNo leads, manual the ticked leads.
// False (group untouched) for a manual selection without any lead.
bool PreparePrintGroup(const PrintSignalParams& params, sig_lead_group* pGroup, const sig_lead_group* pRecordGroup);
