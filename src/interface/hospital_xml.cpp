#include "interface/hospital_xml.h"

#include "core/text.h"
#include "formats/auxlib.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTextMax = 49; // the record's text fields without their terminator
constexpr std::size_t kStatementMaxBytes = 200;

void AppendCodePoint(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
        out += char16_t(cp);
    }
}

bool DecodeUtf8Strict(std::string_view s, std::u16string& out)
{
    out.clear();
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0;
        int more = 0;
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b < 0xE0) {
            cp = b & 0x1F;
            more = 1;
        } else if (b >= 0xE0 && b < 0xF0) {
            cp = b & 0x0F;
            more = 2;
        } else if (b >= 0xF0 && b < 0xF5) {
            cp = b & 0x07;
            more = 3;
        } else {
            return false;
        }
        if (i + std::size_t(more) >= s.size() && more > 0)
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        AppendCodePoint(out, cp);
        i += std::size_t(more) + 1;
    }
    return true;
}

bool DecodeUtf16(std::string_view s, bool bigEndian, std::u16string& out)
{
    if (s.size() % 2 != 0)
        return false;
    out.clear();
    out.reserve(s.size() / 2);
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const auto a = static_cast<unsigned char>(s[i]);
        const auto b = static_cast<unsigned char>(s[i + 1]);
        out += bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    }
    return true;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The encoding named by an XML declaration in the first bytes, lower-cased;
// empty when there is none.
std::string DeclaredEncoding(std::string_view bytes)
{
    const std::string head(bytes.substr(0, std::min<std::size_t>(bytes.size(), 200)));
    if (head.rfind("<?xml", 0) != 0)
        return {};
    const std::size_t end = head.find("?>");
    const std::size_t at = head.find("encoding");
    if (at == std::string::npos || (end != std::string::npos && at > end))
        return {};
    std::size_t q = head.find_first_of("\"'", at);
    if (q == std::string::npos)
        return {};
    const std::size_t q2 = head.find(head[q], q + 1);
    if (q2 == std::string::npos)
        return {};
    return Lower(head.substr(q + 1, q2 - q - 1));
}

bool ParseInt(std::u16string_view v, int& out)
{
    std::size_t i = 0;
    while (i < v.size() && v[i] == u' ')
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == u'-' || v[i] == u'+'))
        negative = v[i++] == u'-';
    long long value = 0;
    std::size_t digits = 0;
    for (; i < v.size() && v[i] >= u'0' && v[i] <= u'9'; ++i, ++digits) {
        value = value * 10 + (v[i] - u'0');
        if (value > 1000000000)
            return false;
    }
    while (i < v.size() && v[i] == u' ')
        ++i;
    if (digits == 0 || i != v.size())
        return false;
    out = int(negative ? -value : value);
    return true;
}

// The five predefined entities and character references; anything else that
// starts with "&" stays as it is.
std::u16string DecodeEntities(std::u16string_view v)
{
    std::u16string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != u'&') {
            out += v[i];
            continue;
        }
        const std::size_t semi = v.find(u';', i);
        if (semi == std::u16string_view::npos || semi - i > 10) {
            out += v[i];
            continue;
        }
        const std::u16string_view name = v.substr(i + 1, semi - i - 1);
        char32_t c = 0;
        if (name == u"amp")
            c = u'&';
        else if (name == u"lt")
            c = u'<';
        else if (name == u"gt")
            c = u'>';
        else if (name == u"quot")
            c = u'"';
        else if (name == u"apos")
            c = u'\'';
        else if (name.size() > 1 && name[0] == u'#') {
            const bool hex = name[1] == u'x' || name[1] == u'X';
            char32_t value = 0;
            bool ok = name.size() > (hex ? 2u : 1u);
            for (std::size_t k = hex ? 2 : 1; ok && k < name.size(); ++k) {
                const char16_t d = name[k];
                int digit = -1;
                if (d >= u'0' && d <= u'9')
                    digit = d - u'0';
                else if (hex && d >= u'a' && d <= u'f')
                    digit = d - u'a' + 10;
                else if (hex && d >= u'A' && d <= u'F')
                    digit = d - u'A' + 10;
                ok = digit >= 0 && value < 0x110000;
                value = value * (hex ? 16 : 10) + char32_t(std::max(digit, 0));
            }
            if (ok && value > 0 && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF))
                c = value;
        }
        if (c == 0) {
            out += v[i];
            continue;
        }
        AppendCodePoint(out, c);
        i = semi;
    }
    return out;
}

void PutText(char16_t (&field)[kPatientTextLen], std::u16string_view value)
{
    CopyArrayToBuff(field, value.substr(0, kTextMax));
}

// One element of one line as the hospital systems write it: "<name>" ... "name>".
bool ElementValue(std::u16string_view line, std::u16string_view name, std::u16string& value)
{
    std::u16string start(u"<");
    start.append(name).append(u">");
    const std::size_t p = line.find(start);
    if (p == std::u16string_view::npos)
        return false;
    const std::size_t from = p + start.size();
    const std::size_t q = line.find(std::u16string(name) + u">", from);
    if (q == std::u16string_view::npos || q < from + 2)
        return false;
    value = DecodeEntities(line.substr(from, q - 2 - from));
    return true;
}

void ApplyElement(int index, const std::u16string& v, PatientData& patient)
{
    int n = 0;
    switch (index) {
    case 0: PutText(patient.szPatientNumber, v); break;
    case 1:
        if (v.size() >= 8) {
            int y = 0, m = 0, d = 0;
            if (ParseInt(v.substr(0, 4), y) && ParseInt(v.substr(4, 2), m) && ParseInt(v.substr(6, 2), d)) {
                patient.bornDate.year = int16_t(y);
                patient.bornDate.month = int8_t(m);
                patient.bornDate.day = int8_t(d);
            }
        }
        break;
    case 2: PutText(patient.szSurname, v); break;
    case 3: PutText(patient.szFirstName, v); break;
    case 4: patient.nSex = int8_t(!v.empty() && v[0] == u'1' ? 1 : 0); break;
    case 5:
        if (ParseInt(v, n) && n >= 0 && n <= 32767)
            patient.nHeight = int16_t(n);
        break;
    case 6: {
        std::size_t digits = 0;
        while (digits < v.size() && v[digits] >= u'0' && v[digits] <= u'9')
            ++digits;
        if ((digits > 0 && ParseInt(v.substr(0, std::min<std::size_t>(digits, 9)), n)) || ParseInt(v, n))
            if (n >= 0 && n <= 32767)
                patient.nWeight = int16_t(n);
        break;
    }
    default: break;
    }
}

void AppendUtf16Le(std::string& out, std::u16string_view s)
{
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
}

} // namespace

bool DecodePatientXml(std::string_view bytes, std::u16string& text)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return DecodeUtf8Strict(bytes.substr(3), text);
    if (bytes.size() >= 4 && (bytes.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4) ||
                              bytes.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)))
        return false; // UTF-32 is not used by hospital systems
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE")
        return DecodeUtf16(bytes.substr(2), false, text);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF")
        return DecodeUtf16(bytes.substr(2), true, text);
    if (bytes.find('\0') != std::string_view::npos)
        return false; // UTF-16 without a mark, or not text at all
    const std::string declared = DeclaredEncoding(bytes);
    if (declared.empty() || declared == "utf-8" || declared == "utf8" || declared == "us-ascii")
        return DecodeUtf8Strict(bytes, text);
    std::string copy(bytes);
    if (declared == "iso-8859-1" || declared == "latin1" || declared == "iso8859-1") {
        text = ConvertToWChar(copy, 0);
        return true;
    }
    if (declared == "iso-8859-2" || declared == "latin2" || declared == "iso8859-2") {
        text = ConvertToWChar(copy, 1);
        return true;
    }
    if (declared == "windows-1250" || declared == "cp1250") {
        ConvertTo28592(copy.data(), copy.size(), 1);
        text = ConvertToWChar(copy, 1);
        return true;
    }
    return false;
}

int ParsePatientXmlLines(std::u16string_view text, PatientData& patient)
{
    static constexpr std::array<std::u16string_view, 7> kNames = {u"idpatient", u"datedenaissance", u"nom", u"prenom",
                                                                 u"sexe",      u"taille",          u"poids"};
    int found = 0;
    std::size_t pos = 0;
    for (int line = 0; line < kPatientXmlMaxLines && pos <= text.size(); ++line) {
        std::size_t end = text.find(u'\n', pos);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string_view l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == u'\r')
            l.remove_suffix(1);
        pos = end + 1;
        if (l.empty())
            continue;
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t i = 0; i < kNames.size(); ++i) {
                std::u16string name(kNames[i]);
                if (pass == 1)
                    name[0] = char16_t(name[0] - u'a' + u'A');
                std::u16string value;
                if (!ElementValue(l, name, value))
                    continue;
                ApplyElement(int(i), value, patient);
                if (!value.empty())
                    ++found;
            }
    }
    return found;
}

bool IsFileNameSafe(std::u16string_view text)
{
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F || std::u16string_view(u"<>:\"|?*/\\").find(c) != std::u16string_view::npos)
            return false;
    return true;
}

PatientXmlStatus ReadPatientXml(const fs::path& file, PatientData& patient)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return PatientXmlStatus::Missing;
    std::string bytes;
    bytes.resize(kPatientXmlMaxBytes + 1);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(in.gcount()));
    if (bytes.size() > kPatientXmlMaxBytes)
        return PatientXmlStatus::TooLarge;
    std::u16string text;
    if (!DecodePatientXml(bytes, text))
        return PatientXmlStatus::Encoding;
    // A patient file names the patient by number or surname.
    PatientData named;
    ParsePatientXmlLines(text, named);
    if (BufferText(named.szPatientNumber).empty() && BufferText(named.szSurname).empty())
        return PatientXmlStatus::NoPatient;
    PatientData read = patient;
    ParsePatientXmlLines(text, read);
    if (!IsFileNameSafe(BufferText(read.szPatientNumber)) || !IsFileNameSafe(BufferText(read.szSurname)) ||
        !IsFileNameSafe(BufferText(read.szFirstName)))
        return PatientXmlStatus::BadName;
    patient = read;
    return PatientXmlStatus::Ok;
}

std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += (c < 0x20 && c != '\t') || c == 0x7F ? ' ' : ch; break;
        }
    }
    return out;
}

std::string BuildCardiaqueXml(int nAna, const ecg_scp_data& record, int encoding, int language)
{
    if (encoding != kXmlUtf16 && encoding != kXmlUtf8)
        encoding = kXmlLatin1;
    // Without an analysis the values are those of a fresh QRS type.
    qrsMeasurement q;
    int rr = int16_t(uint16_t(65535));
    if (nAna == 1) {
        if (!record.globalMeas.qrsList.empty())
            q = record.globalMeas.qrsList.front();
        rr = int16_t(record.globalMeas.nRR);
    } else {
        q.nPAxis = q.nQRSAxis = q.nTAxis = 0;
    }
    const int qtc = nAna == 1 ? record.globalMeas.nQTc : kMeasNotComputed;
    const int fr = rr > 0 ? 60000 / rr : 0;
    const int pr = q.nPR < 0 ? q.nQRSOn - q.nPOn : q.nPR;
    const int qt = q.nQT <= 0 || q.nQT == kMeasNotComputed ? 0 : q.nQT;
    const int qtcOut = qtc < 0 || qtc == kMeasNotComputed ? 0 : qtc;

    static constexpr const char* kDeclared[] = {"ISO-8859-1", "UTF-16", "UTF-8"};
    const auto num = [](int v) { return std::to_string(v); };
    // Lines in UTF-8, except statement lines of the 8-bit encoding, which
    // keep their stored bytes.
    std::vector<std::string> lines = {
        std::string("<?xml version=\"1.0\" encoding=\"") + kDeclared[encoding] + "\"?>",
        "<cardiaque>",
        "<Type>ECG Repos</Type>",
        "<fr>" + num(fr) + "</fr>",
        "<rr>" + num(rr) + "</rr>",
        "<p>" + num(q.nPOff - q.nPOn) + "</p>",
        "<pr>" + num(pr) + "</pr>",
        "<qrs>" + num(q.nQRSOff - q.nQRSOn) + "</qrs>",
        "<qt>" + num(qt) + "</qt>",
        "<qtc>" + num(qtcOut) + "</qtc>",
        "<axe_p>" + num(q.nPAxis) + "</axe_p>",
        "<axe_qrs>" + num(q.nQRSAxis) + "</axe_qrs>",
        "<axe_t>" + num(q.nTAxis) + "</axe_t>",
        "<electrocardiogramme>Interpretation",
    };
    if (nAna == 1) {
        const auto& statements = record.diagnosis.statements;
        const std::size_t count = std::min<std::size_t>(record.diagnosis.nStatements, statements.size());
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view stored = statements[i].Text();
            stored = stored.substr(0, std::min(stored.find('\0'), stored.size()));
            if (encoding == kXmlLatin1) {
                lines.push_back(XmlEscape(stored.substr(0, kStatementMaxBytes)));
                continue;
            }
            lines.push_back(XmlEscape(ToUtf8(ConvertToWChar(stored, record.TextLanguage(language)))));
        }
    }
    lines.push_back("</electrocardiogramme>");
    lines.push_back("</cardiaque>");

    std::string out;
    for (const std::string& line : lines) {
        if (encoding == kXmlUtf16) {
            AppendUtf16Le(out, FromUtf8(line));
            AppendUtf16Le(out, u"\r\n");
        } else {
            out += line;
            out += "\r\n";
        }
    }
    return out;
}

bool PathInFolder(const fs::path& folder, std::u16string_view name, fs::path& out)
{
    if (folder.empty() || name.empty() || name == u"." || name == u".." ||
        name.find_first_of(u"/\\") != std::u16string_view::npos || name.find(u'\0') != std::u16string_view::npos)
        return false;
    out = folder / fs::path(std::u16string(name));
    return true;
}

std::u16string FitFileName(std::u16string_view name, std::size_t maxBytes)
{
    std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0)
        dot = name.size();
    std::u16string stem(name.substr(0, dot));
    const std::u16string extension(name.substr(dot));
    while (!stem.empty() && ToUtf8(stem + extension).size() > maxBytes) {
        stem.pop_back();
        // Never half a surrogate pair.
        if (!stem.empty() && stem.back() >= 0xD800 && stem.back() <= 0xDBFF)
            stem.pop_back();
    }
    return stem + extension;
}

fs::path TemporaryNameFor(const fs::path& target)
{
    // Hidden and with an extension no poller looks for.
    std::random_device rd;
    std::string name(".");
    name.append(target.filename().string()).append(".").append(std::to_string(rd() % 1000000)).append(".part");
    return target.parent_path() / name;
}

bool PublishTemporary(const fs::path& temp, const fs::path& target)
{
    std::error_code ec;
#ifndef _WIN32
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fs::remove(temp, ec);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) {
        fs::remove(temp, ec);
        return false;
    }
#endif
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
#ifndef _WIN32
    const fs::path folder = target.parent_path();
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
#endif
    return true;
}
