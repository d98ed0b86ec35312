#include "printing/print_params.h"

#include "formats/ecg_record.h"
#include "platform/settings.h"

#include <functional>

namespace {


QString SubKey(int nConf)
{
    return nConf == kPrintConfMain ? QStringLiteral("Printing") : QStringLiteral("Printing2");
}

enum class Accept { Positive, NonNegative, Any };

// One stored integer; Stop when the text is not a decimal integer.
enum class ReadResult { Absent, Taken, Rejected, Stop };

ReadResult ReadInt(const QString& subkey, const char* name, Accept accept, int32_t& field)
{
    bool found = false;
    const QString text = ReadSettingText(subkey, QString::fromLatin1(name), &found);
    if (!found)
        return ReadResult::Absent;
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return ReadResult::Stop;
    const bool accepted = accept == Accept::Any || (accept == Accept::Positive ? value > 0 : value >= 0);
    if (!accepted)
        return ReadResult::Rejected;
    field = value;
    return ReadResult::Taken;
}

} // namespace

PrintSignalParams AnalysisReportParams(int32_t examLength, int32_t analysisStart)
{
    PrintSignalParams p;
    p.speed = 250;
    p.amplitude = 10;
    p.leadNo = 6;
    p.onePage = 1;
    p.startTime = 0;
    p.timeSpan = 4;
    p.landscape = 0;
    p.autoLeads = 0;
    p.printReport = 1;
    p.examLength = examLength;
    p.anaStartTime = analysisStart > 0 ? analysisStart : 0;
    return p;
}

PrintSignalParams TwelveLeadPageParams(int32_t examLength)
{
    PrintSignalParams p;
    p.speed = 250;
    p.amplitude = 10;
    p.leadNo = 12;
    p.onePage = 1;
    p.autoLeads = 1;
    p.landscape = 1;
    p.examLength = examLength;
    return p;
}

int ReadPrintParams(PrintSignalParams& p, int nConf)
{
    const QString key = SubKey(nConf);
    bool hasSpeed = false;
    ReadSettingText(key, QStringLiteral("speed"), &hasSpeed);
    if (!hasSpeed)
        return 0;

    struct Item {
        const char* name;
        Accept accept;
        int32_t* field;
    };
    const Item items[] = {
        {"speed", Accept::Positive, &p.speed},
        {"amplitude", Accept::Positive, &p.amplitude},
        {"canalNo", Accept::Positive, &p.leadNo},
        {"2columns", Accept::NonNegative, &p.twoColumns},
        {"downIIchannel", Accept::NonNegative, &p.downIIchannel},
        {"anaWithSignal", Accept::NonNegative, &p.anaWithSignal},
        {"mm_grid_pdf", Accept::NonNegative, &p.mmGridPdf},
        {"pdf_grid_lines", Accept::NonNegative, &p.pdfGridLines},
        {"onePage", Accept::Any, &p.onePage},
        {"startTime", Accept::Any, &p.startTime},
        {"timeSpan", Accept::Positive, &p.timeSpan},
        {"landscape", Accept::Any, &p.landscape},
        {"printReport", Accept::Any, &p.printReport},
    };
    for (const Item& item : items)
        if (ReadInt(key, item.name, item.accept, *item.field) == ReadResult::Stop)
            return 1;

    // The interpretation choice only means something with the report on.
    if (p.printReport != 0) {
        if (ReadInt(key, "printAnaInterpret", Accept::Any, p.printAnaInterpret) == ReadResult::Stop)
            return 1;
    } else {
        p.printAnaInterpret = 0;
    }
    if (ReadInt(key, "autoCanals", Accept::Any, p.autoLeads) == ReadResult::Stop)
        return 1;
    if (ReadInt(key, "gridThickness", Accept::Any, p.gridThickness) == ReadResult::Stop)
        return 1;

    bool hasSet = false;
    const QString set = ReadSettingText(key, QStringLiteral("manualSet"), &hasSet);
    if (hasSet)
        for (int i = 0; i < set.size() && i < 12; ++i)
            p.manualSet[i] = set[i] == QLatin1Char('0') ? 0 : 1;
    return 1;
}

void SavePrintParams(const PrintSignalParams& p, int nConf)
{
    const QString key = SubKey(nConf);
    const auto put = [&](const char* name, int value) {
        SaveSettingText(key, QString::fromLatin1(name), QString::number(value));
    };
    put("speed", p.speed);
    put("amplitude", p.amplitude);
    put("canalNo", p.leadNo);
    put("2columns", p.twoColumns);
    put("downIIchannel", p.downIIchannel);
    put("anaWithSignal", p.anaWithSignal);
    put("onePage", p.onePage);
    put("startTime", p.startTime);
    put("timeSpan", p.timeSpan);
    put("landscape", p.landscape);
    put("printReport", p.printReport);
    put("printAnaInterpret", p.printAnaInterpret);
    put("autoCanals", p.autoLeads);
    put("gridThickness", p.gridThickness);
    QString set;
    for (uint8_t b : p.manualSet)
        set += b ? QLatin1Char('1') : QLatin1Char('0');
    SaveSettingText(key, QStringLiteral("manualSet"), set);
}

void SavePdfGridParams(const PrintSignalParams& p)
{
    SaveSettingText(QStringLiteral("Printing"), QStringLiteral("mm_grid_pdf"), QString::number(p.mmGridPdf));
    SaveSettingText(QStringLiteral("Printing"), QStringLiteral("pdf_grid_lines"), QString::number(p.pdfGridLines));
}

bool PreparePrintGroup(const PrintSignalParams& p, sig_lead_group* pGroup, const sig_lead_group* pRecordGroup)
{
    if (pGroup == nullptr)
        return false;
    if (p.autoLeads == 1) {
        pGroup->nLeads = int8_t(p.leadNo);
        SetEcgLeadData(0, pGroup, pRecordGroup);
        return true;
    }
    int mask[12] = {};
    int count = 0;
    for (int i = 0; i < 12; ++i) {
        mask[i] = p.manualSet[i] ? 1 : 0;
        count += mask[i];
    }
    if (count == 0)
        return false;
    pGroup->nLeads = int8_t(count);
    SetEcgLeads_Manual(mask, pGroup, pRecordGroup);
    return true;
}
