#include "mail/mail_text.h"

namespace mail {

namespace {

bool IsPrintableAscii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

} // namespace

std::string CheckAddress(std::string_view a)
{
    if (a.empty())
        return "the address is empty";
    if (a.size() > 254)
        return "the address is too long";
    if (a.front() == '-')
        return "the address begins with a dash";
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto c = static_cast<unsigned char>(a[i]);
        if (c < 0x20 || c == 0x7f)
            return "the address holds a line break or a control character";
        if (c == ' ' || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')' ||
            c == '\\' || c == '[' || c == ']' || c == ':')
            return "the address holds a character that is not allowed";
        if (c == '@') {
            if (at != std::string_view::npos)
                return "the address holds more than one @";
            at = i;
        }
    }
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size())
        return "the address is not of the form name@domain";
    return {};
}

std::string OneLine(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c < 0x20 || c == 0x7f) ? ' ' : ch;
    }
    return out;
}

std::string Base64(std::string_view in)
{
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += k[(v >> 6) & 63];
        out += k[v & 63];
    }
    if (i < in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        if (i + 1 < in.size())
            v |= (unsigned char)in[i + 1] << 8;
        out += k[v >> 18];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string EncodeHeaderText(std::string_view utf8)
{
    // At most 500 bytes (cut at a character boundary), so the header stays
    // within the 998 characters a mail line may have.
    std::string line = OneLine(utf8);
    if (line.size() > 500) {
        std::size_t cut = 500;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line.resize(cut);
    }
    bool plain = line.find("=?") == std::string::npos;
    for (unsigned char c : line)
        plain = plain && IsPrintableAscii(c);
    if (plain)
        return line;
    // Encoded words of at most 45 input bytes (60 Base64 characters), never
    // splitting a UTF-8 sequence, separated by blanks on the one line.
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = std::min(line.size(), pos + 45);
        while (end < line.size() && end > pos && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += ' ';
        out += "=?UTF-8?B?" + Base64(std::string_view(line).substr(pos, end - pos)) + "?=";
        pos = end;
    }
    return out;
}

std::string AttachmentDisposition(std::string_view name)
{
    std::string ascii;
    bool needsExtended = false;
    for (unsigned char c : OneLine(name)) {
        const bool ok = IsPrintableAscii(c) && c != '"' && c != '\\';
        needsExtended = needsExtended || !ok;
        ascii += ok ? char(c) : '_';
    }
    if (!needsExtended)
        return "attachment; filename=\"" + ascii + "\"";
    // The RFC 2231 form first (readers take the first name they understand),
    // then a plain fallback for readers without it.
    static const char* const hex = "0123456789ABCDEF";
    std::string out = "attachment; filename*=UTF-8''";
    for (unsigned char c : name) {
        const bool attrChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              c == '.' || c == '-' || c == '_' || c == '~';
        if (attrChar) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out + "; filename=\"" + ascii + "\"";
}

} // namespace mail

namespace mail {

std::string_view MapiResultText(int result)
{
    switch (result) {
    case 2: return "One or more unspecified errors occurred. No message was sent.";
    case 5: return "There was insufficient memory to proceed. No message was sent.";
    case 9: return "There were too many file attachments. No message was sent.";
    case 10: return "There were too many recipients. No message was sent.";
    case 11: return "The specified attachment was not found. No message was sent.";
    case 12: return "The specified attachment could not be opened. No message was sent.";
    case 14: return "A recipient did not appear in the address list. No message was sent.";
    case 15: return "The type of a recipient was not MAPI_TO, MAPI_CC, or MAPI_BCC. No message was sent.";
    case 18: return "The text in the message was too large. No message was sent.";
    case 21:
        return "A recipient matched more than one of the recipient descriptor structures and MAPI_DIALOG was not "
               "set. No message was sent.";
    case 25: return "One or more recipients were invalid or did not resolve to any address.";
    default: return {};
    }
}

} // namespace mail
