#include "mail/send_state.h"

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "mail/smtp_sender.h"

#include <mutex>

namespace {

std::mutex g_errorMutex;
std::u16string g_EmailErrorDesc;

} // namespace

void SetEmailErrorDesc(std::u16string_view text)
{
    const std::lock_guard lock(g_errorMutex);
    g_EmailErrorDesc.assign(text.substr(0, kEmailErrorDescChars));
}

void ClearEmailErrorDesc() { SetEmailErrorDesc({}); }

std::u16string EmailErrorDesc()
{
    const std::lock_guard lock(g_errorMutex);
    return g_EmailErrorDesc;
}

void SendCompletedCallback(std::string_view userToken, const SendResult& result)
{
    const std::string token(userToken);
    switch (result.outcome) {
    case SendOutcome::Cancelled:
        TraceLine("[" + token + "] Send canceled.");
        break;
    case SendOutcome::Failed:
        TraceLine("[" + token + "] " + result.error);
        SetEmailErrorDesc(FromUtf8(result.error));
        g_mailSent.store(kMailIdleOrFailed);
        break;
    case SendOutcome::Sent:
        TraceLine("Message sent.");
        g_mailSent.store(kMailSent);
        break;
    }
}
