#include "dsp/qrs_detector.h"

#include <algorithm>
#include <cstdlib>

namespace dsp {
namespace {

template <std::size_t N>
void ShiftIn(std::array<int, N>& buffer, int value) {
    for (std::size_t i = N - 1; i > 0; --i) buffer[i] = buffer[i - 1];
    buffer[0] = value;
}

int Wrap(int index, int length) { return index < 0 ? index + length : index; }

}  // namespace

int QrsDetector::lpfilt(int datum, bool init) {
    if (init) {
        lpData.fill(0);
        lpPtr = lpY1 = lpY2 = 0;
        return 0;
    }
    const int half = Wrap(lpPtr - kLowPassLength / 2, kLowPassLength);
    const int y0 = 2 * lpY1 - lpY2 + datum - 2 * lpData[half] + lpData[lpPtr];
    lpY2 = lpY1;
    lpY1 = y0;
    const int output = y0 / ((kLowPassLength * kLowPassLength) / 4);
    lpData[lpPtr] = datum;
    if (++lpPtr == kLowPassLength) lpPtr = 0;
    return output;
}

int QrsDetector::hpfilt(int datum, bool init) {
    if (init) {
        hpData.fill(0);
        hpPtr = hpY = 0;
        return 0;
    }
    hpY += datum - hpData[hpPtr];
    const int half = Wrap(hpPtr - (kHighPassLength - 1) / 2, kHighPassLength);
    const int output = hpData[half] - hpY / kHighPassLength;
    hpData[hpPtr] = datum;
    if (++hpPtr == kHighPassLength) hpPtr = 0;
    return output;
}

int QrsDetector::deriv(std::array<int, kDerivLength>& ring, int& ptr, int datum, bool init) {
    if (init) {
        ring.fill(0);
        ptr = 0;
        return 0;
    }
    const int output = datum - ring[ptr];
    ring[ptr] = datum;
    if (++ptr == kDerivLength) ptr = 0;
    return output;
}

int QrsDetector::mvwint(int datum, bool init) {
    if (init) {
        mvData.fill(0);
        mvPtr = mvSum = 0;
        return 0;
    }
    mvSum += datum - mvData[mvPtr];
    mvData[mvPtr] = datum;
    if (++mvPtr == kWindowWidth) mvPtr = 0;
    return std::min(mvSum / kWindowWidth, kIntegratorCeiling);
}

int QrsDetector::QRSFilter(int datum, bool init) {
    if (init) {
        lpfilt(0, true);
        hpfilt(0, true);
        deriv(d2Data, d2Ptr, 0, true);
        mvwint(0, true);
    }
    int f = lpfilt(datum, false);
    f = hpfilt(f, false);
    f = deriv(d2Data, d2Ptr, f, false);
    f = std::abs(f);
    return mvwint(f, false);
}

int QrsDetector::Peak(int datum, bool init) {
    if (init) {
        pkMax = pkTimeSinceMax = pkLastDatum = 0;
        return 0;
    }
    int peak = 0;
    if (pkTimeSinceMax > 0) ++pkTimeSinceMax;
    if (datum > pkLastDatum && datum > pkMax) {
        pkMax = datum;
        if (pkMax > 2) pkTimeSinceMax = 1;
    } else if (datum < (pkMax >> 1)) {
        peak = pkMax;
        pkMax = pkTimeSinceMax = 0;
        Dly = 0;
    } else if (pkTimeSinceMax > kPeakTimeout) {
        peak = pkMax;
        pkMax = pkTimeSinceMax = 0;
        Dly = 3;
    }
    pkLastDatum = datum;
    return peak;
}

int QrsDetector::mean(const int* values, int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += values[i];
    return sum / n;
}

int QrsDetector::thresh(int qmean, int nmean) {
    return nmean + static_cast<int>((qmean - nmean) * TH);
}

int QrsDetector::BLSCheck(const int* history, int index, int& maxder) {
    int max = 0, min = 0, maxt = 0, mint = 0;
    for (int i = 0; i < kBlsWindow; ++i) {
        const int t = history[index];
        if (t > max) {
            maxt = i;
            max = t;
        } else if (t < min) {
            mint = i;
            min = t;
        }
        if (++index == kHistoryLength) index = 0;
    }
    maxder = max;
    min = -min;
    return max > (min >> 3) && min > (max >> 3) && std::abs(maxt - mint) < kBlsMaxDistance ? 0 : 1;
}

int QrsDetector::QRSDet(int datum, bool init) {
    if (init) {
        noise.fill(0);
        qrsbuf.fill(0);
        rsetBuff.fill(0);
        rrbuf.fill(kSecond);
        DDBuffer.fill(0);
        sbpeak = sbloc = count = lastmax = maxder = qpkcnt = DDPtr = preBlankCnt = initMax = initBlank = 0;
        tempPeak = rsetCount = qmean = nmean = rrmean = det_thresh = 0;
        sbcount = kInitialSearchBack;
        deriv(d1Data, d1Ptr, 0, true);
        QRSFilter(0, true);
        Peak(0, true);
    }
    int qrsDelay = 0;
    const int filtered = QRSFilter(datum, false);
    int peak = Peak(filtered, false);
    if (peak < kMinPeak) peak = 0;

    // At most one peak per 39 samples, the largest.
    int newPeak = 0;
    if (peak && !preBlankCnt) {
        tempPeak = peak;
        preBlankCnt = kPreBlank;
    } else if (!peak && preBlankCnt) {
        if (--preBlankCnt == 0) newPeak = tempPeak;
    } else if (peak) {
        if (peak > tempPeak) {
            tempPeak = peak;
            preBlankCnt = kPreBlank;
        } else if (--preBlankCnt == 0) {
            newPeak = tempPeak;
        }
    }

    DDBuffer[DDPtr] = deriv(d1Data, d1Ptr, datum, false);
    if (++DDPtr == kHistoryLength) DDPtr = 0;

    if (qpkcnt < 8) {
        ++count;
        if (newPeak > 0) count = kWindowWidth;
        if (++initBlank == kSecond) {
            initBlank = 0;
            qrsbuf[qpkcnt] = initMax;
            initMax = 0;
            ++qpkcnt;
            if (qpkcnt == 8) {
                qmean = mean(qrsbuf.data(), 8);
                nmean = 0;
                rrmean = kSecond;
                sbcount = kSearchBackAfterLearning;
                det_thresh = thresh(qmean, nmean);
            }
        }
        if (newPeak > initMax) initMax = newPeak;
    } else {
        ++count;
        if (newPeak > 0 && !BLSCheck(DDBuffer.data(), DDPtr, maxder)) {
            if (newPeak > det_thresh) {
                ShiftIn(qrsbuf, newPeak);
                qmean = mean(qrsbuf.data(), 8);
                det_thresh = thresh(qmean, nmean);
                ShiftIn(rrbuf, count - kWindowWidth);
                rrmean = mean(rrbuf.data(), 8);
                sbcount = rrmean + (rrmean >> 1) + kWindowWidth;
                count = kWindowWidth;
                sbpeak = 0;
                lastmax = maxder;
                maxder = 0;
                qrsDelay = kWindowWidth + kFilterDelay;
                initBlank = initMax = rsetCount = 0;
            } else {
                ShiftIn(noise, newPeak);
                nmean = mean(noise.data(), 8);
                det_thresh = thresh(qmean, nmean);
                if (newPeak > sbpeak && count - kWindowWidth >= kMinSearchBack) {
                    sbpeak = newPeak;
                    sbloc = count - kWindowWidth;
                }
            }
        }
        if (count > sbcount && sbpeak > (det_thresh >> 1)) {
            ShiftIn(qrsbuf, sbpeak);
            qmean = mean(qrsbuf.data(), 8);
            det_thresh = thresh(qmean, nmean);
            ShiftIn(rrbuf, sbloc);
            rrmean = mean(rrbuf.data(), 8);
            sbcount = rrmean + (rrmean >> 1) + kWindowWidth;
            count = count - sbloc;
            qrsDelay = count + kFilterDelay;
            sbpeak = 0;
            lastmax = maxder;
            maxder = 0;
            initBlank = initMax = rsetCount = 0;
        }
    }

    // Nothing detected for eight seconds: learn the threshold again.
    if (qpkcnt == 8) {
        if (++initBlank == kSecond) {
            initBlank = 0;
            rsetBuff[rsetCount] = initMax;
            initMax = 0;
            ++rsetCount;
            if (rsetCount == 8) {
                qrsbuf = rsetBuff;
                noise.fill(0);
                qmean = mean(rsetBuff.data(), 8);
                nmean = 0;
                rrmean = kSecond;
                sbcount = kSearchBackAfterLearning;
                det_thresh = thresh(qmean, nmean);
                initBlank = initMax = rsetCount = 0;
            }
        }
        if (newPeak > initMax) initMax = newPeak;
    }
    return qrsDelay;
}

void LiveHeartRate::Reset() {
    m_nHR = 0;
    m_nFed = 0;
    m_nAccumulator = 10;
    m_bFirst = true;
}

bool LiveHeartRate::Step(int leadI) {
    bool changed = false;
    if (m_nAccumulator < 0) {
        ++m_nFed;
        const int delay = m_detector.QRSDet(leadI / 10, m_bFirst);
        m_bFirst = false;
        if (delay > 0) {
            m_nHR = 12000 / m_nFed;
            m_nLastDelay = delay;
            m_nFed = 0;
            changed = true;
        }
        m_nAccumulator += 10;
    }
    m_nAccumulator -= 4;
    return changed;
}

bool ShowsHeartRateNumber(int rate) { return rate >= 1 && rate <= 299; }

}  // namespace dsp
