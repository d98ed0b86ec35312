#include "support/recording_sink.h"

RecordingSink::RecordingSink(MsgAnswer a) : answer(a), m_previous(GetMessageSink()) { SetMessageSink(this); }

RecordingSink::~RecordingSink() { SetMessageSink(m_previous); }

MsgAnswer RecordingSink::Show(const Message& message)
{
    messages.push_back(message);
    return message.buttons == MsgButtons::Ok ? MsgAnswer::Ok : answer;
}

std::vector<std::string> RecordingSink::texts() const
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.text);
    return out;
}
