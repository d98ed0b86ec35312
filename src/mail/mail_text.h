#pragma once
// Text rules of an outgoing message: addresses that cannot smuggle a header
// or a recipient, header words encoded for any language, and the results of
// the default e-mail program.

#include <string>
#include <string_view>

namespace mail {

// Empty when the text is one plain address (local@domain, printable ASCII or
// UTF-8, no blanks, line breaks, angle brackets, commas or a leading dash);
// otherwise a short English reason.
std::string CheckAddress(std::string_view address);

// Line breaks and other control characters become blanks, so a text can
// never start a header line of its own.
std::string OneLine(std::string_view utf8);

// An unstructured header value (the subject) as RFC 2047 encoded words when it
// holds anything but printable ASCII; plain otherwise. Always one line.
std::string EncodeHeaderText(std::string_view utf8);

// The Content-Disposition value of an attachment with this file name: a
// quoted ASCII name, plus the RFC 2231 UTF-8 form when the name needs it.
std::string AttachmentDisposition(std::string_view fileNameUtf8);

// Standard Base64 (used for the encoded words).
std::string Base64(std::string_view bytes);

} // namespace mail

namespace mail {
// The text of a default-program result in Simple MAPI numbering; empty for
// results without a text of their own.
std::string_view MapiResultText(int result);
} // namespace mail
