#pragma once
// A strict look at a store folder for support staff (the ecgdb tool): the
// frame of both database files (version, header, CRC, size), every record's
// length against its fields, identifiers, the examination folders, and
// whether each SCP-ECG file names the patient the store files it under.

#include <filesystem>
#include <string>
#include <vector>

struct StoreCheckReport {
    std::vector<std::string> errors;    // the store is damaged
    std::vector<std::string> warnings;  // worth a look, not damage
    int patients = 0;
    int exams = 0;
    bool Ok() const { return errors.empty(); }
};

StoreCheckReport CheckStoreFolder(const std::filesystem::path& folder);
