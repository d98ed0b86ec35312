#include "formats/auxlib.h"

#include "core/atomic_file.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "strings/error.h"

#include <sstream>

namespace fs = std::filesystem;

// One line per used slot: "<slot>\t<name>\t<path>\n" in UTF-8, with tab,
// line break and backslash escaped, so any folder name survives.
namespace {


std::string Escape(std::u16string_view s)
{
    std::string out;
    for (char c : ToUtf8(s)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

std::u16string Unescape(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += s[i];
        }
    }
    return FromUtf8(out);
}

std::u16string Limit(std::u16string s)
{
    if (s.size() > std::size_t(kStoreTextMax))
        s.resize(kStoreTextMax);
    return s;
}

} // namespace


int ReadDBPaths(StoreTable& table, const fs::path& listFile)
{
    for (auto& d : table) {
        d.path.clear();
        d.name.clear();
    }
    std::vector<uint8_t> bytes;
    std::string error;
    const bool read = ReadWholeFile(listFile, bytes, &error);
    std::error_code ec;
    if (!read && std::filesystem::exists(listFile, ec)) {
        // A list that is there but cannot be read (a folder or a pipe in its
        // place, no permission) is said, so stores are not silently missing.
        ShowError(MakeError(ErrorModule::Formats, 0, StringId::kStoreListUnreadable, error, u"\n"));
    }
    if (read) {
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const auto t1 = line.find('\t');
            const auto t2 = t1 == std::string::npos ? std::string::npos : line.find('\t', t1 + 1);
            if (t2 == std::string::npos)
                continue;
            int slot = -1;
            try {
                slot = std::stoi(line.substr(0, t1));
            } catch (...) {
                continue;
            }
            if (slot < 0 || slot >= kStoreCount)
                continue;
            table[slot].name = Limit(Unescape(std::string_view(line).substr(t1 + 1, t2 - t1 - 1)));
            table[slot].path = Limit(Unescape(std::string_view(line).substr(t2 + 1)));
        }
    }
    // Stores occupy the slots from 0 upwards; the main store always counts.
    int count = 1;
    for (int i = 1; i < kStoreCount && !table[i].path.empty(); ++i)
        count = i + 1;
    return count;
}

bool SaveDBPaths(const StoreTable& table, const fs::path& listFile)
{
    std::string text;
    for (int i = 0; i < kStoreCount; ++i) {
        if (table[i].path.empty() && table[i].name.empty())
            continue;
        text.append(std::to_string(i)).append(1, '\t');
        text.append(Escape(table[i].name)).append(1, '\t');
        text.append(Escape(table[i].path)).append(1, '\n');
    }
    fs::path file = listFile;
    if (file.parent_path().empty())
        file = fs::path(".") / file;
    return WriteFileAtomically(file, text);
}
