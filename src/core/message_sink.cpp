#include "core/message_sink.h"

#include "core/text.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<MessageSink*> g_sink{nullptr};
std::atomic<bool> g_trace{false};

MsgAnswer Console(const Message& m)
{
    std::fprintf(stderr, "%s%s%s%s%s\n", m.title.c_str(), m.title.empty() ? "" : ": ", m.text.c_str(),
                 m.detail.empty() ? "" : " - ", m.detail.c_str());
    return m.buttons == MsgButtons::YesNo ? MsgAnswer::No : MsgAnswer::Ok;
}

MsgAnswer Dispatch(const Message& m)
{
    MessageSink* s = g_sink.load();
    return s ? s->Show(m) : Console(m);
}
} // namespace

void SetMessageSink(MessageSink* sink) { g_sink.store(sink); }
MessageSink* GetMessageSink() { return g_sink.load(); }

MsgAnswer ShowMessage(std::string_view text, std::string_view title)
{
    return Dispatch({std::string(text), std::string(title), MsgButtons::Ok});
}

bool AskYesNo(std::string_view text, std::string_view title)
{
    return Dispatch({std::string(text), std::string(title), MsgButtons::YesNo}) == MsgAnswer::Yes;
}

MsgAnswer ShowMessage(std::u16string_view text, std::u16string_view title)
{
    return ShowMessage(ToUtf8(text), ToUtf8(title));
}

bool AskYesNo(std::u16string_view text, std::u16string_view title)
{
    return AskYesNo(ToUtf8(text), ToUtf8(title));
}

MsgAnswer ShowMessage(const Message& message) { return Dispatch(message); }

bool AskYesNoDefaultNo(std::u16string_view text)
{
    Message m{ToUtf8(text), {}, MsgButtons::YesNo};
    m.defaultNo = true;
    return Dispatch(m) == MsgAnswer::Yes;
}

void ShowWarning(std::u16string_view text, std::string_view detail)
{
    Message m{ToUtf8(text), {}, MsgButtons::Ok};
    m.icon = MsgIcon::Warning;
    m.detail = std::string(detail);
    Dispatch(m);
}

void SetTraceEnabled(bool enabled) { g_trace.store(enabled); }

void TraceLine(std::string_view line)
{
    if (!g_trace.load())
        return;
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}
