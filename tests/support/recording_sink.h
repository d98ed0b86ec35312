#pragma once
#include "core/message_sink.h"

#include <deque>
#include <string>
#include <vector>

// Records every message and answers questions with a preset answer. It
// installs itself for its lifetime and restores the previous sink after.
class RecordingSink : public MessageSink {
public:
    explicit RecordingSink(MsgAnswer answer = MsgAnswer::Yes);
    ~RecordingSink() override;
    MsgAnswer Show(const Message& message) override;

    std::vector<Message> messages;
    MsgAnswer answer;
    // Answers for the next questions, in order; then `answer` again.
    std::deque<MsgAnswer> answers;
    std::vector<std::string> texts() const;

private:
    MessageSink* m_previous;
};
