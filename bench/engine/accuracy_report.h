#pragma once
// What the scorer reports over a set of analysed records: detection,
// intervals and fiducials against the reference, the QRS of paced and
// unpaced records apart, and the statements against LUDB's diagnoses.

#include "accuracy_reference.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace accuracy {

// A diagnosis class of ludb.csv and the statements that say it.
struct Class {
    const char* name;
    std::function<bool(const std::string& dx)> truth;  // all diagnosis text, lower case
    std::set<int> predicted;                            // any of these statements
    int tp = 0, fp = 0, tn = 0, fn = 0;
};

// Everything the scorer reports over a set of analysed records.
struct Tally {
    std::vector<Class> classes;
    Stat dP[2], dPR[2], dQRS[2], dQT[2], fid[2][5];
    // QRS duration, onset and offset (robust reference) of the records LUDB
    // calls paced [1] and the others [0].
    Stat pacedQrs[2][3];
    struct ErrorRow {
        std::string id;
        Errors e;
    };
    std::vector<ErrorRow> errorRows;
    long refBeats = 0, found = 0, extra = 0;
    std::vector<std::string> missedIn, extraIn;
    int analysed = 0, countScaled = 0;
    std::map<int, int> codes;
    // The long-QT statement against the cardiologists' QT corrected as the
    // engine corrects its own (Bazett, the record's mean RR; 450 ms, women
    // 460): LUDB's diagnoses name no QT.
    int longQt[4] = {0, 0, 0, 0};  // TP FN FP TN
    // The same where the engine reads the QT at all: QRS < 120 ms, not paced.
    int longQtRead[4] = {0, 0, 0, 0};

    // Counts one record (with perRecord, prints its line).
    void Add(const ludb::Case& c, const hes::EngineAnalysis& a, const std::string& d, bool perRecord);
    // The intervals and fiducials against the plain (robust 0) or the
    // second-earliest/latest reference (1).
    void PrintIntervals(int robust) const;
    void PrintDetection() const;
    void PrintStatements() const;
};

// The diagnosis classes the statements are scored on.
std::vector<Class> StatementClasses();
// The QRS of the records LUDB calls paced and of the others.
void PrintPacedSplit(const Tally& t);
// The QT Database subset beside the LUDB folder dir (another origin, other
// cardiologists, one lead's marks), analysed with the given choice.
void PrintQtDatabase(const std::string& dir, const hes::FiducialTuning& tuning);
// Each record's held-out interval and fiducial errors, worst first by the
// largest absolute error of any of them.
void PrintErrorsWorstFirst(const Tally& held);

}  // namespace accuracy
