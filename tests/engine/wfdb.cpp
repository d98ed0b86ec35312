#include "wfdb.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace wfdb {

double Signal::Microvolts(std::size_t i) const {
    double scale = units == "uV" ? 1.0 : units == "V" ? 1e6 : 1000.0;
    return (samples[i] - baseline) / gain * scale;
}

const Signal* Record::Find(const std::string& n) const {
    for (const auto& s : signals)
        if (s.name == n) return &s;
    return nullptr;
}

std::string Record::Comment(const std::string& key) const {
    std::string tag = "<" + key + ">:";
    for (const auto& c : comments) {
        auto p = c.find(tag);
        if (p == std::string::npos) continue;
        std::string v = c.substr(p + tag.size());
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
        while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
        return v;
    }
    return {};
}

namespace {

bool ReadBytes(const std::filesystem::path& p, std::vector<unsigned char>& out) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// "1716(6)/mV" → gain 1716, baseline 6, units mV.
void ParseGain(const std::string& field, Signal& s, int adcZero) {
    s.baseline = adcZero;
    std::string g = field;
    auto slash = g.find('/');
    if (slash != std::string::npos) s.units = g.substr(slash + 1), g = g.substr(0, slash);
    auto paren = g.find('(');
    if (paren != std::string::npos) {
        s.baseline = std::stoi(g.substr(paren + 1));
        g = g.substr(0, paren);
    }
    double gain = g.empty() ? 0.0 : std::stod(g);
    s.gain = gain > 0 ? gain : 200.0;
}

}  // namespace

bool ReadRecord(const std::filesystem::path& base, Record& out, std::string& error) {
    out = Record{};
    std::ifstream hea(base.string() + ".hea");
    if (!hea) {
        error = "cannot open " + base.string() + ".hea";
        return false;
    }
    std::string line;
    bool first = true;
    int nsig = 0;
    while (std::getline(hea, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '#') {
            out.comments.push_back(line.substr(1));
            continue;
        }
        std::istringstream in(line);
        if (first) {
            std::string fs;
            in >> out.name >> nsig >> fs >> out.samplesPerSignal;
            out.sampleRate = fs.empty() ? 250 : static_cast<int>(std::stod(fs));
            first = false;
            continue;
        }
        if (static_cast<int>(out.signals.size()) >= nsig) continue;
        Signal s;
        std::string fmt, gain;
        int adcRes = 0, adcZero = 0;
        in >> s.file >> fmt >> gain >> adcRes >> adcZero;
        int init = 0, checksum = 0, block = 0;
        in >> init >> checksum >> block;
        std::getline(in, s.name);
        while (!s.name.empty() && s.name.front() == ' ') s.name.erase(s.name.begin());
        s.format = std::stoi(fmt.substr(0, fmt.find_first_not_of("0123456789")));
        try {
            ParseGain(gain, s, adcZero);
        } catch (...) {
            error = "bad gain field " + gain;
            return false;
        }
        out.signals.push_back(s);
    }
    if (first || nsig <= 0 || static_cast<int>(out.signals.size()) != nsig) {
        error = "incomplete header";
        return false;
    }
    // Signals that share a file are interleaved in it, in header order.
    std::map<std::string, std::vector<int>> byFile;
    for (int k = 0; k < nsig; ++k) byFile[out.signals[k].file].push_back(k);
    for (auto& [file, idx] : byFile) {
        std::vector<unsigned char> bytes;
        if (!ReadBytes(base.parent_path() / file, bytes)) {
            error = "cannot read " + file;
            return false;
        }
        const int fmt = out.signals[idx[0]].format;
        const std::size_t n = idx.size();
        std::vector<int> all;
        if (fmt == 16) {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) all.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        } else if (fmt == 212) {
            for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
                int a = bytes[i] | ((bytes[i + 1] & 0x0F) << 8);
                int b = bytes[i + 2] | ((bytes[i + 1] & 0xF0) << 4);
                all.push_back(a >= 2048 ? a - 4096 : a);
                all.push_back(b >= 2048 ? b - 4096 : b);
            }
        } else {
            error = "unsupported format " + std::to_string(fmt);
            return false;
        }
        std::size_t frames = all.size() / n;
        if (out.samplesPerSignal > 0) frames = std::min<std::size_t>(frames, out.samplesPerSignal);
        for (std::size_t j = 0; j < n; ++j) {
            auto& s = out.signals[idx[j]].samples;
            s.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) s[f] = all[f * n + j];
        }
    }
    if (out.samplesPerSignal <= 0) out.samplesPerSignal = static_cast<int>(out.signals[0].samples.size());
    return true;
}

bool ReadAnnotations(const std::filesystem::path& file, std::vector<Annotation>& out, std::string& error) {
    out.clear();
    std::vector<unsigned char> b;
    if (!ReadBytes(file, b)) {
        error = "cannot read " + file.string();
        return false;
    }
    // MIT codes to the usual symbols (only those the ECG databases use).
    auto symbol = [](int code) -> char {
        switch (code) {
        case 1: return 'N';
        case 2: return 'L';
        case 3: return 'R';
        case 4: return 'a';
        case 5: return 'V';
        case 6: return 'F';
        case 8: return 'A';
        case 9: return 'S';
        case 12: return '/';
        case 13: return 'Q';
        case 24: return 'p';
        case 27: return 't';
        case 28: return '+';
        case 38: return 'u';
        case 39: return '(';
        case 40: return ')';
        default: return '?';
        }
    };
    long t = 0;
    std::size_t i = 0;
    while (i + 1 < b.size()) {
        int word = b[i] | (b[i + 1] << 8);
        i += 2;
        int code = word >> 10, value = word & 0x3FF;
        if (code == 0 && value == 0) break;
        if (code == 59) {  // SKIP: a 32-bit interval follows, high half first
            if (i + 3 >= b.size()) break;
            long hi = b[i] | (b[i + 1] << 8), lo = b[i + 2] | (b[i + 3] << 8);
            t += static_cast<int32_t>((hi << 16) | lo);
            i += 4;
            continue;
        }
        if (code == 63) {  // AUX text, padded to an even length
            i += (value + 1) & ~1;
            continue;
        }
        if (code >= 59) continue;  // NUM, SUB, CHN
        t += value;
        out.push_back({t, symbol(code)});
    }
    return true;
}

}  // namespace wfdb
