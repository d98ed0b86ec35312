#pragma once
// What a page composer put where: the box of every text and the points of
// every trace (calibration pulse included), in layout units. Filled only when
// a log is attached to the print manager; the layout tests read it to find
// texts that run into each other or into a trace.

#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <vector>

struct LaidOutText {
    int page = 0;
    QRectF box;
    QString text;
};

struct LaidOutTrace {
    int page = 0;
    QPolygonF points;
    bool calibration = false; // the calibration pulse, not a lead
};

struct PageLayoutLog {
    std::vector<LaidOutText> texts;
    std::vector<LaidOutTrace> traces;
    // Frames drawn around header blocks.
    std::vector<std::pair<int, QRectF>> frames;
    // Page frames (x, y, width, height) of the grid each page drew.
    std::vector<std::pair<int, QRectF>> grids;
};
