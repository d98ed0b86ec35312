#pragma once
// The live sweep: the recorder's signal drawn from the acquisition ring like
// a monitor. Every display tick takes the frames behind the link's write
// position, folds them into screen columns with a minimum and maximum per
// column (so no peak is lost at slow speeds), draws each row's polyline on
// the widget's own image ahead of an erased strip, and starts again at the
// left when the sweep reaches the right edge. The review window's online mode
// hands it a ring, a speed, a gain, a lead layout and the rows' names.

#include "device/live_ring.h"
#include "viewer/view_state.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <vector>

class LiveSignalView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPoints = 150;
    static constexpr int kSweepStart = 30;
    static constexpr int kRows = 12;

    explicit LiveSignalView(QWidget* parent = nullptr);

    void SetRing(const device::LiveRing* ring) { m_ring = ring; }
    // Leads per screen (1, 3, 6, 12), group, speed in tenths of mm/s, gain
    // in mm/mV; any change starts the sweep again.
    void SetLayout(int leads, int group, int speed, int amplitude);
    void SetBackground(const QImage& background);
    // The rows' lead names, drawn at their rows with the calibration mark on
    // every paint (the sweep's restart strip erases the image under them).
    void SetRowNames(std::vector<QString> names);
    const std::vector<QString>& RowNames() const { return m_rowNames; }

    // One display tick (steps behind the write position); gives the columns
    // the sweep moved.
    int DrawTick();
    // Folds `frames` frames from the drawn position into columns; the number
    // of columns, negated when a frame was missing. paceMark stays 0: live
    // frames never carry the pacemaker bit.
    int SetLeadPoints(int leads, int frames, int& paceMark);
    // Takes one frame into the current column of every row.
    void SetLeadMinMax(int leads, int group, int a, const device::LiveRing::Frame& frame);
    void ResetDrawValues();

    // "  HR: " followed by the rate when it is 1 to 299.
    static QString HeartRateText(const QString& label, int rate);

    int SweepX() const { return m_xSignalPos; }
    int32_t DrawnPosition() const { return m_nPrevBuffPos; }
    const std::array<QPoint, kPoints>& Points(int row) const { return m_onlinePoints[std::size_t(row)]; }
    const QImage& Image() const { return m_image; }
    int RowBaseline(int row) const { return m_rows.pYSigBase[std::size_t(row)]; }
    bool TwoColumns() const { return m_rows.bTwoColumns; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnsureImage();
    int RowWord(int row) const;
    int SweepEnd() const { return m_rows.bTwoColumns ? width() / 2 : width(); }
    void Erase(int x, int w);
    void CompleteColumn(int column, int leads);

    const device::LiveRing* m_ring = nullptr;
    int m_nLeads = 12, m_nGroup = 0, m_nSpeed = 250, m_nAmplitude = 10;
    std::vector<QString> m_rowNames;
    RowGeometry m_rows;
    QImage m_image, m_background;

    int32_t m_nPrevBuffPos = 0;
    int m_xSignalPos = kSweepStart;
    int m_nPixelCount = 0;
    float m_fPixelCountDiff = 0;
    float m_fSamplePerPixel = 5;
    std::array<int, kMaxSigRows> m_nYLeadMin{}, m_nYLeadMax{}, m_nYPrevMin{}, m_nYPrevMax{};
    std::array<std::array<QPoint, kPoints>, kRows> m_onlinePoints{};
    std::array<int, kRows> m_nPointCount{};
    bool m_bColumnStarted = false;
};
