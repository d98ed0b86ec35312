#pragma once
// The sections of an SCP-ECG record with their bytes, leaving out some:
// what saving an analysis (5, 7, 8, 10) or new patient data (1) must keep
// exactly as recorded.

#include "formats/scp_sections.h"

#include <map>
#include <set>
#include <string>
#include <vector>

inline std::map<int, std::vector<uint8_t>> SectionsExcept(const std::vector<uint8_t>& record, const std::set<int>& left)
{
    scp::SectionTable t;
    std::string error;
    std::map<int, std::vector<uint8_t>> out;
    if (!scp::LocateSections(record.data(), record.size(), t, error, nullptr))
        return out;
    for (int id = 1; id <= scp::kMaxSectionId; ++id)
        if (t[id].present && left.count(id) == 0)
            out[id].assign(t[id].p, t[id].p + t[id].len);
    return out;
}

inline std::map<int, std::vector<uint8_t>> SectionsOutsideAnalysis(const std::vector<uint8_t>& record)
{
    return SectionsExcept(record, {5, 7, 8, 10});
}
