#pragma once
// The send state the e-mail form and its progress window poll: g_mailSent
// (core/globals.h) and the error text g_EmailErrorDesc. The worker thread
// writes the text first and the state after it, so a timer that sees the
// failure state finds the whole text.

#include <string>
#include <string_view>

constexpr std::size_t kEmailErrorDescChars = 500;

// Values of g_mailSent.
enum MailSentState : int {
    kMailIdleOrFailed = 0, // idle at form start; also the failure state
    kMailStarted = -1,
    kMailHandedOver = 2,   // handed to the SMTP client, waiting for completion
    kMailSent = 1,
    kMailSentShown = 4,    // success shown to the user
    kMailFailedShown = -2, // failure shown to the user
};

// g_EmailErrorDesc: at most 500 UTF-16 characters, read and written under a lock.
void SetEmailErrorDesc(std::u16string_view text);
void ClearEmailErrorDesc();
std::u16string EmailErrorDesc();

struct SendResult;

// The SMTP client's completion, on its worker thread: the console line with
// the user token in brackets, then the error text, then the state.
void SendCompletedCallback(std::string_view userToken, const SendResult& result);
