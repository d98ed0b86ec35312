#pragma once
// Examinations for the review window tests: SCP-ECG files written with the
// program's own writer from signals whose every sample is known, and a
// store with patients and examinations on disk.

#include "core/records.h"
#include "database/exam_db.h"
#include "database/patient_db.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class ReviewWindow;
struct PageLayoutLog;


constexpr int kTestRate = 500;      // Hz (2000 µs)
constexpr int kTestAVM = 2500;      // nV per count: 400 counts are 1 mV
constexpr int kCountsPerMv = 400;

// A rectangular pulse of `mv` millivolts from startMs for lengthMs.
struct Pulse {
    int startMs = 0;
    int lengthMs = 0;
    double mv = 1.0;
};

// Writes 8 independent leads (I, II, V1-V6) of lengthMs at 500 Hz. Lead I
// and V1-V6 carry the pulses, lead II stays at 0.
bool WriteTestScp(const std::filesystem::path& file, int lengthMs, const std::vector<Pulse>& pulses,
                  const PatientData* patient = nullptr, const ExamData* exam = nullptr);

// A store folder with one patient and examinations written by WriteTestScp.
struct TestStore {
    TestStore();
    // Adds an examination of the patient; gives its record.
    ExamData AddExam(int lengthMs, const std::vector<Pulse>& pulses, int hour = 10);

    TempDir dir;
    CPatientDataBase patients;
    CExamDataBase exams{nullptr};
    PatientData patient;
};

// A review window of the given size, shown on the offscreen platform, with
// the program folder of the build (for the background images).
std::unique_ptr<ReviewWindow> MakeReviewWindow(int width = 1220, int height = 800);

// Pixel classes of the painted window.
bool IsTracePixel(QRgb c);   // the black pen of the examination
bool IsBluePixel(QRgb c);    // the compared examination
bool IsRedPixel(QRgb c);     // calibration mark, caliper
// Rows of column x (within [y0, y1]) whose pixel passes the test.
std::vector<int> RowsIn(const QImage& img, int x, int y0, int y1, const std::function<bool(QRgb)>& test);
// True when some row of column x within ±tol of y passes the test.
bool HasPixelNear(const QImage& img, int x, int y, int tol, const std::function<bool(QRgb)>& test);

// Baseline of row `row` the renderer uses for n leads in a window of the
// given drawing height (trace area from 85).
int RendererBaseline(int height, int nLeads, bool twoColumns, int row);
// x of the column holding sample time tMs at speed (tenths of mm/s) from position posMs.
int TraceX(int tMs, int posMs, int speed, int columnLeft = 0);

// The window's signal page (landscape, 12 leads, 25 mm/s, 10 mm/mV, one page)
// printed to a PDF file through its print composer; what it laid out.
PageLayoutLog PrintShownSignalPage(ReviewWindow& w, const std::filesystem::path& pdf);
