#include "print_fixture.h"

#include "core/text.h"
#include "strings/string_table.h"

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

SyntheticExam::SyntheticExam(int seconds, std::function<int(int, int)> samples)
{
    SelectStringTable(kLangEnglish);
    const int n = seconds * 500;
    leads.CreateLeads(kRecordLeads, std::max(n, 1));
    SetLeadNames(&leads);
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        sig_single_lead* lead = leads.pLeads[std::size_t(slot)];
        lead->nLen = n;
        for (int i = 0; i < n; ++i)
            lead->pSamples[i] = int16_t(samples ? samples(slot, i) : 0);
    }
    reader = std::make_unique<CEcgScpData>(&leads);
    exam.nExamID = 7;
    exam.nPatientID = 123;
    exam.examDate = {2011, 3, 5};
    exam.examTime = {10, 20, 30};
    exam.nExamLength = seconds * 1000;
    exam.nAmplitudeUnit = 1000;
    exam.nSampleInterval = 2000;
    exam.nSamplingRate = 500;
    exam.nSamples = n;
    exam.nHighPassFilter = 5;
    exam.nLowPassFilter = 150;
    exam.nMainsFilter = 0;
    patient.nPatientID = 123;
    CopyArrayToBuff(patient.szFirstName, u"Zażółć");
    CopyArrayToBuff(patient.szSurname, u"Gęślą-Jaźń");
    patient.bornDate = {1960, 4, 12};
    patient.nSex = 1;
}

void SyntheticExam::AddAnalysis()
{
    record.pRefBeats = &reader->RefBeats().group;
    record.nRefSampleRate = 500;
    record.nRefAVM = 1000;
    record.nRefSamplesPerLead = 600;
    for (int slot = 0; slot < kRecordLeads; ++slot) {
        sig_single_lead* beat = record.pRefBeats->pLeads[std::size_t(slot)];
        std::snprintf(beat->szName, sizeof beat->szName, "%s", LeadNameFromCode(kSlotLeadCode[std::size_t(slot)]).data());
        for (int i = 0; i < 600; ++i)
            beat->pSamples[i] = int16_t(i > 200 && i < 230 ? 1000 * std::sin((i - 200) * M_PI / 30) : 0);
    }
    record.pRefBeats->nLeads = 12;
    qrsMeasurement m;
    m.nPDur = 100;
    m.nPR = 160;
    m.nQRSDur = 90;
    m.nQT = 380;
    m.nPOn = 200;
    m.nPOff = 300;
    m.nQRSOn = 360;
    m.nQRSOff = 450;
    m.nTOff = 740;
    m.nPAxis = 45;
    m.nQRSAxis = kMeasNotComputed;
    m.nTAxis = 30;
    record.globalMeas.qrsList = {m};
    record.globalMeas.nQrsTypes = 1;
    record.globalMeas.nRR = 800;
    record.globalMeas.nQTc = 425;
    record.globalMeas.nQTr = kMeasNotComputed;
    record.leadMeas.fields.clear();
    for (int d = 0; d < kRecordLeads; ++d) {
        measurement_field f(-d);
        f.values[4] = 20;
        f.values[9] = -150;
        f.values[10] = d == 2 ? 0 : 1200;
        f.values[11] = -300;
        f.values[50] = 42;
        record.leadMeas.fields.push_back(f);
    }
    record.leadMeas.nLeads = kRecordLeads;
    record.diagnosis.statements.clear();
    const char* texts[] = {"Sinus rhythm", "Normal ECG"};
    for (const char* t : texts) {
        statement_field s(100);
        s.SetText(t);
        record.diagnosis.statements.push_back(std::move(s));
    }
    record.diagnosis.nStatements = 2;
}

PrintSignalParams TestParams(bool landscape, int leadNo)
{
    PrintSignalParams p = TwelveLeadPageParams(10000);
    p.leadNo = leadNo;
    p.landscape = landscape ? 1 : 0;
    return p;
}

QImage RenderPdfPage(const std::filesystem::path& pdf, int page, int dpi, const QRect& crop)
{
    QTemporaryDir dir;
    const QString prefix = dir.path() + "/page";
    QStringList args = {"-r", QString::number(dpi), "-f", QString::number(page), "-l", QString::number(page),
                        "-aa", "no", "-aaVector", "no", "-singlefile"};
    if (!crop.isNull())
        args << "-x" << QString::number(crop.x()) << "-y" << QString::number(crop.y()) << "-W"
             << QString::number(crop.width()) << "-H" << QString::number(crop.height());
    args << QString::fromStdString(pdf.string()) << prefix;
    QProcess proc;
    proc.start("pdftoppm", args);
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0)
        return {};
    return QImage(prefix + ".ppm").convertToFormat(QImage::Format_RGB32);
}

std::string PdfInfoField(const std::filesystem::path& pdf, const std::string& field)
{
    QProcess proc;
    proc.start("pdfinfo", {QString::fromStdString(pdf.string())});
    if (!proc.waitForFinished(30000) || proc.exitCode() != 0)
        return {};
    const QString key = QString::fromStdString(field) + ':';
    for (const QString& line : QString::fromUtf8(proc.readAllStandardOutput()).split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().toStdString();
    return {};
}

int PdfPageCount(const std::filesystem::path& pdf)
{
    const std::string pages = PdfInfoField(pdf, "Pages");
    return pages.empty() ? -1 : std::stoi(pages);
}

std::string PdfText(const std::filesystem::path& pdf)
{
    QProcess proc;
    proc.start("pdftotext", {"-layout", QString::fromStdString(pdf.string()), "-"});
    if (!proc.waitForFinished(30000))
        return {};
    return proc.readAllStandardOutput().toStdString();
}
