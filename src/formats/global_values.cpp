#include "formats/global_values.h"

#include <cmath>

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
    // A P wave that was not found is written with zero length; a T end that
    // was not found as the QRS offset.
    const bool pFound = fiducials && !Sentinel(q.nPOn) && !Sentinel(q.nPOff) && q.nPOff > q.nPOn;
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

std::string MeasuredText(int value) { return value < 0 ? std::string(kNotMeasuredText) : std::to_string(value); }
