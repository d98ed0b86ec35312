#pragma once
// The display filter settings, and the filters that long recordings are read
// through and that a reader switches on in review. Every filter keeps the waveform's timing: the isoline filter and
// the low-pass filter are symmetric FIR filters (linear phase), the mains
// notch runs forward and backward (zero phase).

#include <cstddef>
#include <cstdint>
#include <vector>

struct online_sig_filters {
    uint16_t nIsolineFilter = 25; // high-pass, hundredths of Hz: 5, 12, 25
    uint16_t nLowPassFilter = 35; // Hz: 25, 35, 150
    uint16_t nMainsFilter = 50;   // Hz: 50, 60, 0 = off
};

// Corner frequencies in Hz; 0 switches a filter off.
struct FilterBands {
    double highPassHz = 0; // isoline (baseline wander)
    double lowPassHz = 0;
    int mainsHz = 0;       // notch: 50 or 60
};

// Filters one lead's stretch in place. With FilterMargin() samples of the
// recording on each side of the wanted part, that part equals the same part
// filtered over the whole recording (within well under 1 µV). Beyond the ends
// of the stretch the edge sample is repeated, which at the recording's own
// first and last sample is exactly what a whole-recording pass does.
class DisplayFilter {
public:
    // The recorder's settings: only the values it offers switch a filter on.
    DisplayFilter(const online_sig_filters& settings, int samplingRate);
    // Any corner below half the sampling rate.
    DisplayFilter(const FilterBands& bands, int samplingRate);
    // Samples needed on each side of a window.
    int FilterMargin() const { return m_margin; }
    // Only x[from, from + count) is guaranteed filtered afterwards.
    void Apply(std::vector<float>& x, std::size_t from, std::size_t count) const;
    bool Active() const { return m_hpLen > 0 || !m_lowPass.empty() || m_notch; }

private:
    int m_rate;
    int m_hpLen = 0;             // length of each moving average of the isoline filter, 0 = off
    std::vector<float> m_lowPass; // symmetric FIR taps, empty = off
    bool m_notch = false;
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    int m_notchSettle = 0;
    int m_margin = 0;
};
