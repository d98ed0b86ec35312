#pragma once
// A synthetic twelve-lead examination of beat-like signals with noise, for
// the page and e-mail benchmarks.

#include "formats/scp_reader.h"
#include "printing/print_params.h"

#include <cmath>
#include <memory>

struct BenchExam {
    sig_lead_group leads;
    std::unique_ptr<CEcgScpData> reader;
    ecg_scp_data record;
    ExamData exam;
    PatientData patient;

    explicit BenchExam(int seconds)
    {
        const int n = seconds * 500;
        leads.CreateLeads(kRecordLeads, n);
        for (int slot = 0; slot < kRecordLeads; ++slot) {
            sig_single_lead* l = leads.pLeads[std::size_t(slot)];
            // A beat-like signal with noise, so traces are not trivially flat.
            for (int i = 0; i < n; ++i) {
                const int inBeat = i % 400;
                const double qrs = inBeat < 40 ? 1200 * std::sin(inBeat * M_PI / 40) : 0;
                const double t = inBeat > 120 && inBeat < 220 ? 300 * std::sin((inBeat - 120) * M_PI / 100) : 0;
                l->pSamples[i] = int16_t(qrs + t + 15 * std::sin(i * 0.9 + slot) + slot * 3);
            }
        }
        reader = std::make_unique<CEcgScpData>(&leads);
        exam.examDate = {2024, 5, 6};
        exam.examTime = {8, 30, 0};
        exam.nExamLength = seconds * 1000;
        exam.nAmplitudeUnit = 1000;
        exam.nSamplingRate = 500;
        exam.nSamples = n;
    }
};

// Landscape 12-lead pages at 25 mm/s and 10 mm/mV, `pages` page windows.
inline PrintSignalParams BenchPages(int pages, const BenchExam& ex)
{
    PrintSignalParams p = TwelveLeadPageParams(ex.exam.nExamLength);
    p.onePage = pages;
    return p;
}
