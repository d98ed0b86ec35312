#pragma once
// Synthetic 8-lead ECGs with known wave boundaries, for the engine's tests and
// benchmark: piecewise-linear Q, R and S, half-sine P and T, optional baseline
// wander, noise and mains hum.

#include "engine/hes_contract.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

struct SyntheticShape {
    double rateBpm = 72;
    double prMs = 160;      // P onset to QRS onset
    double pDurMs = 100;
    double qrsMs = 90;
    double qtMs = 390;      // QRS onset to T end
    bool pWaves = true;
    double irregular = 0;   // ± fraction of the RR, random
    double wanderUv = 60;   // 0.3 Hz baseline wander
    double noiseUv = 8;
    double humUv = 0;       // 50 Hz
    double gain = 1.0;      // scales every wave
    bool rbbb = false;      // terminal R' in V1, slurred S in I and V6
    bool lafb = false;      // qR in I, rS in II: a frontal axis near −60°
    double atrialRateBpm = 0;  // > 0: P waves at this rate of their own (complete AV block)
    bool biphasicV1P = false;  // V1's P: a positive first half, a deeper negative second half
    int prematureEvery = 0;    // > 0: every n-th beat a premature atrial beat (same shape)
    double prematureShare = 0.7;  // its interval, share of the RR; the next one compensates
    unsigned seed = 1;
    int beats = 0;          // 0: fill the 10 s; otherwise only this many
};

// The QRS onsets (samples) of the beats written.
inline std::vector<int> MakeSyntheticEcg(const SyntheticShape& s, std::vector<int16_t>& frames) {
    constexpr int N = hes::kSamplesPerLead, L = hes::kLeads;
    constexpr double kPi = 3.14159265358979323846;
    // Per lead (I, II, V1 … V6): P, Q, R, S, T amplitudes in µV.
    const double P[L] = {80, 130, 60, 70, 70, 70, 60, 50};
    double Q[L] = {-60, -70, 0, 0, 0, -50, -90, -80};
    double Rr[L] = {800, 1100, 250, 600, 900, 1400, 1500, 1200};
    double S[L] = {-150, -250, -1100, -1400, -900, -500, -250, -150};
    if (s.lafb) {
        Q[0] = -80, Rr[0] = 900, S[0] = -50;
        Q[1] = 0, Rr[1] = 200, S[1] = -900;
    }
    const double T[L] = {250, 350, -60, 400, 450, 400, 350, 250};
    std::vector<double> x(static_cast<std::size_t>(N) * L, 0.0);
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    const double rrMs = 60000.0 / s.rateBpm;
    std::vector<int> onsets;
    double t = 300;  // ms, first QRS onset
    while (t + s.qtMs + 20 < 10000 && (s.beats == 0 || static_cast<int>(onsets.size()) < s.beats)) {
        onsets.push_back(static_cast<int>(t / 2));
        auto add = [&](int lead, double fromMs, double toMs, auto shape) {
            for (int i = std::max(0, int(fromMs / 2)); i <= std::min(N - 1, int(toMs / 2)); ++i) {
                double ms = i * 2.0;
                if (ms < fromMs || ms > toMs) continue;
                x[static_cast<std::size_t>(i) * L + lead] += s.gain * shape((ms - fromMs) / (toMs - fromMs));
            }
        };
        for (int l = 0; l < L; ++l) {
            if (s.pWaves && s.atrialRateBpm <= 0)
                add(l, t - s.prMs, t - s.prMs + s.pDurMs, [&](double f) {
                    if (s.biphasicV1P && l == 2) return f < 0.5 ? 50 * std::sin(2 * kPi * f) : -90 * std::sin(2 * kPi * (f - 0.5));
                    return P[l] * std::sin(kPi * f);
                });
            // QRS: Q over the first fifth, R to 60 %, S to the end (linear pieces).
            double q = s.qrsMs;
            double r2 = (s.rbbb && l == 2) ? 500 : 0;
            double slur = s.rbbb && (l == 0 || l == 7);
            add(l, t, t + q, [&](double f) {
                auto tri = [](double f0, double f1, double a, double f, double at = 0.5) {
                    if (f < f0 || f > f1) return 0.0;
                    double m = f0 + at * (f1 - f0);
                    return f < m ? a * (f - f0) / (m - f0) : a * (f1 - f) / (f1 - m);
                };
                // The R rises faster than it falls, as in a real complex: a
                // symmetric one leaves the steepest slope to chance.
                double v = tri(0, 0.2, Q[l], f) + tri(0.2, 0.6, Rr[l], f, 0.4);
                v += slur ? tri(0.55, 1.0, S[l] * 1.5, f) : tri(0.6, 1.0, S[l], f);
                if (r2 > 0) v = tri(0.0, 0.35, 250, f) + tri(0.35, 0.6, -700, f) + tri(0.6, 1.0, r2, f);
                // A left anterior fascicular block activates the high lateral
                // wall late: the R of I (and so of aVL) peaks late.
                if (s.lafb && l == 0) v = tri(0, 0.2, Q[l], f) + tri(0.2, 0.85, Rr[l], f, 0.6) + tri(0.85, 1.0, S[l], f);
                return v;
            });
            double tOn = t + q + 0.3 * (s.qtMs - q);
            add(l, tOn, t + s.qtMs, [&](double f) { return T[l] * std::sin(kPi * std::pow(f, 1.4)); });
        }
        double rr = rrMs * (1.0 + s.irregular * u(rng));
        if (s.prematureEvery > 0) {
            const int next = static_cast<int>(onsets.size()) + 1;  // number of the beat that follows
            if (next % s.prematureEvery == 0) rr = rrMs * s.prematureShare;
            else if (next % s.prematureEvery == 1 && next > 1) rr = rrMs * (2.0 - s.prematureShare);
        }
        t += rr;
    }
    // Dissociated P waves: their own cycle, from a phase unrelated to the QRS.
    if (s.pWaves && s.atrialRateBpm > 0) {
        const double pp = 60000.0 / s.atrialRateBpm;
        for (double p = 137; p + s.pDurMs < 10000; p += pp)
            for (int i = static_cast<int>(p / 2); i <= std::min(N - 1, static_cast<int>((p + s.pDurMs) / 2)); ++i)
                for (int l = 0; l < L; ++l) x[static_cast<std::size_t>(i) * L + l] += s.gain * P[l] * std::sin(kPi * (i * 2.0 - p) / s.pDurMs);
    }
    frames.assign(static_cast<std::size_t>(N) * L, 0);
    for (int i = 0; i < N; ++i)
        for (int l = 0; l < L; ++l) {
            double v = x[static_cast<std::size_t>(i) * L + l];
            v += s.wanderUv * std::sin(2 * kPi * 0.3 * i / 500.0 + l);
            v += s.noiseUv * g(rng);
            v += s.humUv * std::sin(2 * kPi * 50.0 * i / 500.0 + 0.3);
            frames[static_cast<std::size_t>(i) * L + l] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
        }
    return onsets;
}
