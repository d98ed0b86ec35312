#include "formats/global_values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool Sentinel(int v) { return v == kMeasNotComputed || v == kMeasRejected || v == kMeasNotPresent; }

} // namespace

int QTrFromQtAndRR(int qt, int rr)
{
    if (qt <= 0 || rr <= 0)
        return -1;
    const long predicted = std::lround(390.0 * std::sqrt(rr / 1000.0));
    return predicted > 0 ? int(std::lround(100.0 * qt / double(predicted))) : -1;
}

GlobalValues ReadGlobalValues(const ecg_scp_data& rec)
{
    GlobalValues v;
    const section7& g = rec.globalMeas;
    if (g.nRR > 0 && !Sentinel(g.nRR)) {
        v.rr = g.nRR;
        v.heartRate = 60000 / g.nRR;
    }
    if (g.qrsList.empty())
        return v;
    v.any = true;
    const qrsMeasurement& q = g.qrsList[0];
    const bool fiducials = !Sentinel(q.nQRSOn) && !Sentinel(q.nQRSOff) && q.nQRSOff > q.nQRSOn;
    if (fiducials)
        v.qrsDur = q.nQRSOff - q.nQRSOn;
    // A P wave that was not found is written with zero length (and a P
    // duration "not computed"); a T end that was not found as the QRS offset.
    const bool pFound = fiducials && !Sentinel(q.nPDur) && !Sentinel(q.nPOn) && !Sentinel(q.nPOff) && q.nPOff > q.nPOn;
    if (pFound) {
        v.pDur = q.nPOff - q.nPOn;
        const int pr = q.nPR > 0 && !Sentinel(q.nPR) ? q.nPR : q.nQRSOn - q.nPOn;
        v.pr = pr > 0 ? pr : -1;
    }
    const bool tFound = fiducials && !Sentinel(q.nTOff) && q.nTOff > q.nQRSOff;
    if (tFound && q.nQT > 0 && !Sentinel(q.nQT))
        v.qt = q.nQT;
    if (v.qt > 0 && g.nQTc >= 0 && !Sentinel(g.nQTc))
        v.qtc = g.nQTc;
    v.qtr = QTrFromQtAndRR(v.qt, v.rr);
    return v;
}

std::string QrsConfiguration(const measurement_field& lead)
{
    // Section 10 order: durations Q 4, R 5, S 6, R' 7, S' 8; amplitudes Q 9, R 10, S 11, R' 12, S' 13.
    const int16_t* v = lead.values;
    const auto measured = [&](int dur, int amp) { return !Sentinel(v[dur]) && !Sentinel(v[amp]); };
    const auto present = [&](int dur, int amp) { return measured(dur, amp) && v[dur] > 0 && v[amp] != 0; };
    if (!measured(4, 9) && !measured(5, 10) && !measured(6, 11))
        return kNotMeasuredText;
    const auto wave = [&](char upper, int amp) {
        const bool big = std::abs(int(v[amp])) >= 500;
        return std::string(1, big ? upper : char(upper - 'A' + 'a'));
    };
    const bool q = present(4, 9), r = present(5, 10), s = present(6, 11);
    if (!r) {
        if (!q && !s)
            return kNotMeasuredText;
        // A complex without an R wave is one negative deflection: QS.
        const int amp = std::max(q ? std::abs(int(v[9])) : 0, s ? std::abs(int(v[11])) : 0);
        return amp >= 500 ? "QS" : "qs";
    }
    std::string out;
    if (q)
        out += wave('Q', 9);
    out += wave('R', 10);
    if (s)
        out += wave('S', 11);
    if (present(7, 12))
        out += wave('R', 12) + "'";
    if (present(8, 13))
        out += wave('S', 13) + "'";
    return out;
}

std::string MeasuredText(int value) { return value < 0 ? std::string(kNotMeasuredText) : std::to_string(value); }
