#pragma once
// The user's default e-mail program, which opens its compose window with
// recipient, subject, text and attachments filled in. Linux: xdg-email.
// Windows: Simple MAPI (MAPISendMail), kept behind the same call.

#include <cstdint>
#include <string>

// What the compose window gets. Texts are UTF-8 and cut to the sizes of the
// historical block (attachment paths 1000 bytes, message 2000, subject and
// recipient 200) at a character boundary.
struct Email_Data {
    int32_t attachScp = 0;
    int32_t attachPdf = 0;
    std::string examPath;
    std::string pdfPath;
    std::string message;
    std::string subject;
    std::string recipient;
};

// Results in the numbering of Simple MAPI: 0 success, 1 cancelled by the
// user, 2 general failure, 11 attachment not found, 12 attachment not
// readable, ... Two more for a missing mail program:
enum : int {
    kMailProgramMissing = -1,         // no mail library / no xdg-email
    kMailProgramFunctionMissing = -2, // the library lacks MAPISendMail
};

// Cuts the texts of `data` to their sizes.
void FitEmailData(Email_Data& data);

// Hands the message to the default program and gives the result. The user
// interface keeps running while the program starts (events are processed).
int SendWithDefaultMailProgram(const Email_Data& data);

// xdg-email's exit status in the numbering above.
int MapXdgEmailExit(int exitCode);
