#pragma once
// What the review window shows and where: the choice lists of the toolbar, and the arithmetic of rows, screen length,
// navigation and the caliper. Free functions, so every rule can be checked
// without a window.

#include "formats/ecg_record.h"

#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

// Pixels per centimetre of the review window in both directions.
constexpr int kScreenPixelsPerCm = 40;
constexpr int kMaxSigRows = 24;

// The toolbar lists (shared with the print configuration dialog).
struct ViewChoice {
    const char* text;
    int value;
};
inline constexpr std::array<ViewChoice, 6> timeScaleArray = {{{"2,5 mm/s", 25},
                                                              {"5 mm/s", 50},
                                                              {"10 mm/s", 100},
                                                              {"25 mm/s", 250},
                                                              {"50 mm/s", 500},
                                                              {"100 mm/s", 1000}}};
inline constexpr std::array<ViewChoice, 5> amplitudeArray = {
    {{"5 mm/mV", 5}, {"10 mm/mV", 10}, {"20 mm/mV", 20}, {"40 mm/mV", 40}, {"50 mm/mV", 50}}};
inline constexpr std::array<ViewChoice, 4> leadNumberArray = {{{"1", 1}, {"3", 3}, {"6", 6}, {"12", 12}}};
inline constexpr int kDefaultTimeScaleIndex = 3;  // 25 mm/s
inline constexpr int kDefaultAmplitudeIndex = 1;  // 10 mm/mV
inline constexpr int kDefaultLeadNumberIndex = 3; // 12 leads

// The group lists per lead count; leadGroup12 is retexted from the string
// table (215, 214) when the window's texts are set.
std::vector<QString> LeadGroupList(int nLeads);
// Index of a lead count in leadNumberArray, -1 when it is none of them.
int LeadNumberIndex(int nLeads);
// Row names of a group for the live display.
std::vector<QString> LeadNames(int nLeads, int nGroup);

struct RowGeometry {
    int nYDiff = 100;      // row spacing
    int nYStartPos = 100;  // baseline of the first row
    bool bTwoColumns = false;
    std::array<int, kMaxSigRows> pYSigBase{};
};
// Row spacing and baselines for n leads (n = 12 with group 0: two columns)
// in a drawing height H with the trace area starting at T.
RowGeometry ComputeRowGeometry(int nLeads, int nGroup, int H, int T);

// Screen length that the scale change uses ((width - 200) / 4 mm).
int ViewScreenLenMS(int width, int speed);
// Screen length that navigation uses ((width - 20) / 4 mm, halved in two columns).
int NavScreenLenMS(int width, int speed, bool twoColumns);
// Where a scale change puts the position when the examination is shorter than a screen.
int32_t PositionAfterScaleChange(int32_t pos, int32_t examLen, int screenLen, bool longExam);

// The navigation commands: the new position for length L and screen length S.
int32_t NavBegin();
int32_t NavEnd(int32_t pos, int32_t L, int32_t S);
int32_t NavPrev(int32_t pos);
int32_t NavNext(int32_t pos, int32_t L, int32_t S);
int32_t NavNextPage(int32_t pos, int32_t L, int32_t S);
int32_t NavPrevPage(int32_t pos, int32_t S);

// The caliper drawing from (x1, y1) to (x2, y2): the lines and the value.
struct ArrowLine {
    QPoint a, b;
};
struct ArrowDrawing {
    bool bAmplitude = false; // a vertical measurement (mV), else time (ms)
    bool bShort = false;     // heads drawn outwards
    std::vector<ArrowLine> lines; // shaft first, then the two end ticks, then the four heads
    QString text;            // "1.00 mV", "1000.0 ms" in the current number format
    QPoint textPos;
};
ArrowDrawing ComputeArrow(int x1, int y1, int x2, int y2, int amplitude, int speed);
