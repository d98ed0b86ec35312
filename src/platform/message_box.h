#pragma once
// The application's message sink: a modal QMessageBox. For unattended runs
// (automated end-to-end checks) the environment variable LUMBRIX_MESSAGE_LOG
// names a file; each message is then appended there as one line instead of
// shown, and a question is answered with LUMBRIX_MESSAGE_ANSWER ("yes", the
// default, or "no").

#include "core/message_sink.h"

class QMessageBox;

// Text, details, icon, buttons and the default button of a message.
void ConfigureMessageBox(QMessageBox& box, const Message& message);

class QtMessageSink : public MessageSink {
public:
    MsgAnswer Show(const Message& message) override;
};
