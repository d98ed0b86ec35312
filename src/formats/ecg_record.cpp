#include "formats/ecg_record.h"

#include "core/globals.h"
#include "core/text.h"
#include "formats/auxlib.h"

#include <algorithm>
#include <cstring>


namespace {
constexpr std::string_view kSlotNames[kRecordLeads] = {"I",  "II", "V1",  "V2",  "V3",  "V4",
                                                       "V5", "V6", "III", "aVR", "aVL", "aVF"};
}

int LeadSlotFromCode(int leadCode)
{
    for (int i = 0; i < kRecordLeads; ++i)
        if (kSlotLeadCode[std::size_t(i)] == leadCode)
            return i;
    return -1;
}

std::string_view LeadNameFromCode(int leadCode)
{
    const int slot = LeadSlotFromCode(leadCode);
    return slot < 0 ? std::string_view() : kSlotNames[slot];
}

sig_single_lead::sig_single_lead(int32_t capacity)
{
    if (capacity > 0) {
        m_own.assign(std::size_t(capacity), 0);
        pSamples = m_own.data();
        nLen = capacity;
    }
}

void sig_single_lead::Borrow(int16_t* samples, int32_t count)
{
    pSamples = samples;
    nLen = samples == nullptr ? 0 : std::max(count, 0);
}

void sig_lead_group::CreateLeads(int count, int32_t capacity)
{
    count = std::clamp(count, 0, kMaxGroupSlots);
    m_owned.clear();
    pLeads.fill(nullptr);
    for (int i = 0; i < count; ++i) {
        m_owned.push_back(std::make_unique<sig_single_lead>(capacity));
        if (i < kRecordLeads)
            m_owned.back()->nLeadID = kSlotLeadCode[std::size_t(i)];
        pLeads[std::size_t(i)] = m_owned.back().get();
    }
    nLeads = int8_t(std::min(count, kRecordLeads));
}

bool sig_lead_group::Empty() const
{
    return std::all_of(pLeads.begin(), pLeads.end(), [](const sig_single_lead* l) { return l == nullptr; });
}

measurement_field::measurement_field(int leadCode)
{
    if (leadCode <= 0 && -leadCode < kRecordLeads)
        leadCode = kSlotLeadCode[std::size_t(kDisplayToSlot[std::size_t(-leadCode)])];
    nLeadID = uint16_t(leadCode < 0 ? 0 : leadCode);
    const std::string_view name = LeadNameFromCode(nLeadID);
    if (!name.empty())
        std::memcpy(szName, name.data(), std::min(name.size(), sizeof szName - 1));
    std::fill(std::begin(values), std::end(values), kMeasNotPresent);
}

statement_field::statement_field(std::size_t bufferSize) : pText(std::max<std::size_t>(bufferSize, 1), 0) {}

void statement_field::SetText(std::string_view text)
{
    text = text.substr(0, std::min<std::size_t>(text.size(), 65534));
    if (pText.size() <= text.size())
        pText.resize(text.size() + 1, 0);
    std::fill(pText.begin(), pText.end(), 0);
    std::copy(text.begin(), text.end(), pText.begin());
    nTextLen = uint16_t(text.size());
}

reference_beats::reference_beats() : block(std::size_t(kRecordLeads) * kRefBeatCapacity, 0)
{
    group.CreateLeads(kRecordLeads, 0);
    for (int i = 0; i < kRecordLeads; ++i)
        group.pLeads[std::size_t(i)]->Borrow(block.data() + std::size_t(i) * kRefBeatCapacity, kRefBeatCapacity);
    group.nLeads = 0;
}

namespace {

// Display-order positions of each page of each layout.
const sig_single_lead* LeadAtDisplay(const sig_lead_group* g, int displayPos)
{
    return g->pLeads[std::size_t(kDisplayToSlot[std::size_t(displayPos)])];
}

} // namespace

void SetEcgLeadData(int nCurrGroup, sig_lead_group* pDisplayGroup, const sig_lead_group* pLeadGroup)
{
    if (pDisplayGroup == nullptr)
        return;
    pDisplayGroup->ClearSlots();
    if (pLeadGroup == nullptr || pLeadGroup->Empty())
        return;
    int first = 0;
    int count = 0;
    switch (pDisplayGroup->nLeads) {
    case 1:
        if (nCurrGroup < 0 || nCurrGroup > 11)
            return;
        first = nCurrGroup;
        count = 1;
        break;
    case 3:
        if (nCurrGroup < 0 || nCurrGroup > 3)
            return;
        first = 3 * nCurrGroup;
        count = 3;
        break;
    case 6:
        if (nCurrGroup < 0 || nCurrGroup > 1)
            return;
        first = 6 * nCurrGroup;
        count = 6;
        break;
    case 12:
        count = 12;
        break;
    default:
        return;
    }
    for (int i = 0; i < count; ++i)
        pDisplayGroup->pLeads[std::size_t(i)] = const_cast<sig_single_lead*>(LeadAtDisplay(pLeadGroup, first + i));
}

void SetEcgLeads_Manual(const int* pLeadManual, sig_lead_group* pDisplayGroup, const sig_lead_group* pLeadGroup)
{
    if (pDisplayGroup == nullptr)
        return;
    pDisplayGroup->ClearSlots();
    if (pLeadManual == nullptr || pLeadGroup == nullptr || pLeadGroup->Empty())
        return;
    std::size_t slot = 0;
    for (int d = 0; d < kRecordLeads; ++d)
        if (pLeadManual[d] != 0)
            pDisplayGroup->pLeads[slot++] = const_cast<sig_single_lead*>(LeadAtDisplay(pLeadGroup, d));
}

void SetRecordTextLanguage(ecg_scp_data* rec, int language)
{
    if (rec == nullptr)
        return;
    if ((rec->TextLanguage(g_nLanguage.load()) == 1) != (language == 1))
        for (char* field : {rec->szLastName, rec->szFirstName, rec->szPatientID, rec->szSecondLastName}) {
            const std::string text = RecordTextIn(*rec, field, language);
            std::memset(field, 0, kRecordTextBytes);
            std::memcpy(field, text.data(), std::min(text.size(), kRecordTextBytes - 1));
        }
    rec->nTextLanguage = int8_t(language);
}

std::string RecordTextIn(const ecg_scp_data& rec, const char* field, int language)
{
    const std::string_view text(field, strnlen(field, kRecordTextBytes));
    const int from = rec.TextLanguage(g_nLanguage.load());
    if ((from == 1) == (language == 1))
        return std::string(text);
    return ConvertToChar(ConvertToWChar(text, from), language);
}

void CopyPatientDataToScp(const PatientData* p, ecg_scp_data* rec)
{
    if (p == nullptr || rec == nullptr)
        return;
    // In the code page the record declares, which its statements are in too,
    // so that a reader of the record alone decodes the names right.
    const int lang = rec->TextLanguage(g_nLanguage.load());
    std::memset(rec->szFirstName, 0, sizeof rec->szFirstName);
    std::memset(rec->szLastName, 0, sizeof rec->szLastName);
    std::memset(rec->szSecondLastName, 0, sizeof rec->szSecondLastName);
    std::memset(rec->szPatientID, 0, sizeof rec->szPatientID);
    ConvertToChar(BufferText(p->szFirstName), lang, rec->szFirstName, sizeof rec->szFirstName);
    ConvertToChar(BufferText(p->szSurname), lang, rec->szLastName, sizeof rec->szLastName);
    ConvertToChar(BufferText(p->szSecondSurname), lang, rec->szSecondLastName, sizeof rec->szSecondLastName);
    ConvertToChar(BufferText(p->szPatientNumber), lang, rec->szPatientID, sizeof rec->szPatientID);
    rec->nSex = uint8_t(p->nSex);
    const uint16_t year = uint16_t(p->bornDate.year);
    rec->birthDate[0] = uint8_t(year & 0xFF);
    rec->birthDate[1] = uint8_t(year >> 8);
    rec->birthDate[2] = uint8_t(p->bornDate.month);
    rec->birthDate[3] = uint8_t(p->bornDate.day);
}
