#include "viewer_fixture.h"

#include "core/text.h"
#include "formats/auxlib.h"
#include "interface/exam_files.h"
#include "formats/ecg_record.h"
#include "formats/scp_writer.h"
#include "printing/page_layout_log.h"
#include "support/paths.h"
#include "viewer/review_window.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <cmath>

bool WriteTestScp(const std::filesystem::path& file, int lengthMs, const std::vector<Pulse>& pulses,
                  const PatientData* patient, const ExamData* exam)
{
    const int n = lengthMs * kTestRate / 1000;
    sig_lead_group group;
    group.CreateLeads(8, n);
    for (int slot = 0; slot < 8; ++slot) {
        int16_t* s = group.pLeads[std::size_t(slot)]->pSamples;
        for (int i = 0; i < n; ++i)
            s[i] = 0;
        if (slot == 1)
            continue; // lead II flat
        for (const Pulse& p : pulses) {
            const int a = p.startMs * kTestRate / 1000;
            const int b = std::min(n, (p.startMs + p.lengthMs) * kTestRate / 1000);
            for (int i = a; i < b; ++i)
                s[i] = int16_t(std::lround(p.mv * kCountsPerMv));
        }
    }
    ExamData e = exam ? *exam : ExamData{};
    e.nAmplitudeUnit = kTestAVM;
    e.nSampleInterval = 1000000 / kTestRate;
    e.nSamplingRate = kTestRate;
    e.nSamples = n;
    if (e.examDate.year == 0) {
        e.examDate = {2024, 3, 5};
        e.examTime = {10, 0, 0};
    }
    ScpFileData w(kScpWriterCapacity);
    w.AddSection0();
    w.AddSection1(patient, &e, 0, 0);
    w.AddSection3(8, 0, n);
    w.AddSection6(kTestAVM, e.nSampleInterval, 0, n * 2, &group, 0, 1);
    return w.SaveScpFile(file) == 1;
}

TestStore::TestStore()
{
    patients.OpenPatientFile(dir.path());
    exams.OpenExamDBFile(dir.path());
    CopyArrayToBuff(patient.szFirstName, u"Anna");
    CopyArrayToBuff(patient.szSurname, u"Nowak");
    CopyArrayToBuff(patient.szPatientNumber, u"P-1");
    patient.bornDate = {1970, 1, 2};
    patients.AddPatient(patient);
}

ExamData TestStore::AddExam(int lengthMs, const std::vector<Pulse>& pulses, int hour)
{
    ExamData e;
    e.nPatientID = patient.nPatientID;
    e.examDate = {2024, 3, 5};
    e.examTime = {int8_t(hour), 0, 0};
    e.nExamLength = lengthMs;
    exams.CopyExam(e);
    WriteTestScp(SetDBFileName(e.nPatientID, e.nExamID, dir.path(), kFileScp), lengthMs, pulses, &patient, &e);
    return e;
}

std::unique_ptr<ReviewWindow> MakeReviewWindow(int width, int height)
{
    auto w = std::make_unique<ReviewWindow>();
    w->SetProgramFolder(QString::fromStdString(TestBinDir().string()));
    w->resize(width, height);
    w->show();
    QApplication::processEvents();
    return w;
}

bool IsTracePixel(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60; }
bool IsBluePixel(QRgb c) { return qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) > 140; }
bool IsRedPixel(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }

std::vector<int> RowsIn(const QImage& img, int x, int y0, int y1, const std::function<bool(QRgb)>& test)
{
    std::vector<int> rows;
    for (int y = std::max(0, y0); y <= std::min(img.height() - 1, y1); ++y)
        if (test(img.pixel(x, y)))
            rows.push_back(y);
    return rows;
}

bool HasPixelNear(const QImage& img, int x, int y, int tol, const std::function<bool(QRgb)>& test)
{
    return !RowsIn(img, x, y - tol, y + tol, test).empty();
}

int RendererBaseline(int height, int nLeads, bool twoColumns, int row)
{
    const int area = height - 85;
    const int rowHeight = (twoColumns ? 2 * area : area) / nLeads;
    return (85 - 20) + rowHeight / 2 + row * rowHeight;
}

int TraceX(int tMs, int posMs, int speed, int columnLeft)
{
    // 40 px per cm: speed/10 mm/s is speed/10 * 4 px per second.
    const double px = (tMs - posMs) / 1000.0 * speed / 10.0 * 4.0;
    // Column c (from 1) holds the samples of [(c-1) q, c q) and is drawn at 30 + c.
    return columnLeft + 30 + int(std::floor(px + 1e-9)) + 1;
}

PageLayoutLog PrintShownSignalPage(ReviewWindow& w, const std::filesystem::path& pdf)
{
    PageLayoutLog log;
    PrintSignalParams p = TwelveLeadPageParams(w.m_pCurrExamData.nExamLength);
    CPrintManager& pm = w.ViewPrintManager();
    pm.SetLayoutLog(&log);
    EXPECT_EQ(pm.PrintToPdfFile(1, &w.Exam().Record(), &w.m_pCurrExamData, &p, pdf.string(), nullptr,
                                &w.m_pCurrPatientData, &w.Exam().Reader()),
              1);
    pm.SetLayoutLog(nullptr);
    return log;
}
