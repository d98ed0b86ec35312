#pragma once
// The sections of an SCP-ECG record outside its analysis (5, 7, 8, 10), with
// their bytes: what saving an analysis must leave exactly as recorded.

#include "formats/scp_sections.h"

#include <map>
#include <string>
#include <vector>

inline std::map<int, std::vector<uint8_t>> SectionsOutsideAnalysis(const std::vector<uint8_t>& record)
{
    scp::SectionTable t;
    std::string error;
    std::map<int, std::vector<uint8_t>> out;
    if (!scp::LocateSections(record.data(), record.size(), t, error, nullptr))
        return out;
    for (int id = 1; id <= scp::kMaxSectionId; ++id)
        if (t[id].present && id != 5 && id != 7 && id != 8 && id != 10)
            out[id].assign(t[id].p, t[id].p + t[id].len);
    return out;
}
