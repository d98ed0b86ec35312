#pragma once
// The live heart rate's QRS detector: band-pass, derivative, moving-window
// integration, adaptive peak thresholds with search-back and baseline-shift
// rejection (the published real-time detector of Hamilton and Tompkins, with
// running means of eight values and the threshold coefficient 0.3125). All
// time constants are samples at 200 per second; integer arithmetic, no
// allocation. Each detector keeps its own state, so tests and the live loop
// never share one.

#include <array>
#include <cstdint>

namespace dsp {

class QrsDetector {
public:
    // Feeds one sample. Gives 0, or when a QRS complex was found the delay in
    // samples between the complex and this sample (72 for a normal detection,
    // more after a search-back). init = true resets everything first.
    int QRSDet(int datum, bool init = false);

    // The filter chain alone: low-pass, high-pass, derivative, |x|, integration.
    int QRSFilter(int datum, bool init = false);

    int DetectionThreshold() const { return det_thresh; }

    static constexpr double TH = 0.3125;
    static int thresh(int qmean, int nmean);
    static int mean(const int* values, int n);
    // 1 when the candidate is a baseline shift, 0 when it is a QRS complex.
    static int BLSCheck(const int* history, int index, int& maxder);

    static constexpr int kLowPassLength = 10, kHighPassLength = 25, kDerivLength = 2, kWindowWidth = 16;
    static constexpr int kMinPeak = 7, kPreBlank = 39, kHistoryLength = 92, kBlsWindow = 44, kBlsMaxDistance = 30;
    static constexpr int kPeakTimeout = 19, kMinSearchBack = 72, kFilterDelay = 56, kSecond = 200;
    static constexpr int kInitialSearchBack = 300, kSearchBackAfterLearning = 330, kIntegratorCeiling = 32000;

private:
    int lpfilt(int datum, bool init);
    int hpfilt(int datum, bool init);
    static int deriv(std::array<int, kDerivLength>& ring, int& ptr, int datum, bool init);
    int mvwint(int datum, bool init);
    int Peak(int datum, bool init);

    // Filter stages.
    std::array<int, kLowPassLength> lpData{};
    int lpPtr = 0, lpY1 = 0, lpY2 = 0;
    std::array<int, kHighPassLength> hpData{};
    int hpPtr = 0, hpY = 0;
    std::array<int, kDerivLength> d1Data{}, d2Data{};
    int d1Ptr = 0, d2Ptr = 0;
    std::array<int, kWindowWidth> mvData{};
    int mvPtr = 0, mvSum = 0;
    // Peak finder.
    int pkMax = 0, pkTimeSinceMax = 0, pkLastDatum = 0;
    int Dly = 0;
    // Detector.
    std::array<int, 8> qrsbuf{}, noise{}, rrbuf{}, rsetBuff{};
    std::array<int, kHistoryLength> DDBuffer{};
    int DDPtr = 0;
    int count = 0, sbpeak = 0, sbloc = 0, sbcount = kInitialSearchBack, maxder = 0, lastmax = 0;
    int qpkcnt = 0, initMax = 0, initBlank = 0, preBlankCnt = 0, tempPeak = 0, rsetCount = 0;
    int qmean = 0, nmean = 0, rrmean = 0, det_thresh = 0;
};

// The heart rate of the live link: lead I at 500 samples per second (0.5 µV
// per unit), decimated to 200 per second (two of every five samples) and
// divided by 10 for the detector; the rate is 12000 over the samples fed
// between two detections.
class LiveHeartRate {
public:
    void Reset();
    // One sample of lead I; gives true when a new rate was set.
    bool Step(int leadI);
    int Rate() const { return m_nHR; }
    // After Step gave true: how many 500 Hz samples ago the complex was.
    int LastComplexAgo() const { return m_nLastDelay * 5 / 2; }

private:
    QrsDetector m_detector;
    int m_nHR = 0;
    int m_nLastDelay = 0;
    int m_nFed = 0;
    int m_nAccumulator = 10;
    bool m_bFirst = true;
};

// "  HR: " followed by the rate when it is 1 to 299, the label alone otherwise.
bool ShowsHeartRateNumber(int rate);

}  // namespace dsp
