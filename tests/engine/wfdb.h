#pragma once
// A small reader of WFDB records (header, signal formats 16 and 212, MIT
// annotation files) for the engine's tests and its accuracy scorer.

#include <filesystem>
#include <string>
#include <vector>

namespace wfdb {

struct Signal {
    std::string file, name, units = "mV";
    int format = 16;
    double gain = 200.0;  // counts per unit
    int baseline = 0;
    std::vector<int> samples;  // raw counts
    // Physical value in µV.
    double Microvolts(std::size_t i) const;
};

struct Record {
    std::string name;
    int sampleRate = 250;
    int samplesPerSignal = 0;
    std::vector<Signal> signals;
    std::vector<std::string> comments;  // header lines after '#', without it

    const Signal* Find(const std::string& name) const;
    // Value of a "#<key>: value" comment, empty when absent.
    std::string Comment(const std::string& key) const;
};

struct Annotation {
    long sample = 0;
    char symbol = '?';
};

// Reads <base>.hea and its signal files; false with a reason on failure.
bool ReadRecord(const std::filesystem::path& base, Record& out, std::string& error);
// Reads an annotation file (MIT format); false on failure.
bool ReadAnnotations(const std::filesystem::path& file, std::vector<Annotation>& out, std::string& error);

}  // namespace wfdb
