#include "support/recording_sink.h"

RecordingSink::RecordingSink(MsgAnswer a) : answer(a), m_previous(GetMessageSink()) { SetMessageSink(this); }

RecordingSink::~RecordingSink() { SetMessageSink(m_previous); }

MsgAnswer RecordingSink::Show(const Message& message)
{
    messages.push_back(message);
    if (message.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    if (!answers.empty()) {
        const MsgAnswer next = answers.front();
        answers.pop_front();
        return next;
    }
    return answer;
}

std::vector<std::string> RecordingSink::texts() const
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.text);
    return out;
}
