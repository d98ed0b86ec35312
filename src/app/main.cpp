// Entry point: one copy per user, then the database window until it closes.

#include "core/globals.h"
#include "core/message_sink.h"
#include "core/text.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "platform/single_instance.h"
#include "platform/socket_layer.h"
#include "strings/string_table.h"
#include "windows/database/db_form.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    SetTraceEnabled(true);
    g_nBTSocketState = StartSocketLayer();
    if (argc > 1) {
        std::printf("%s\n", argv[1]);
        std::fflush(stdout);
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvantis"));
    QApplication::setApplicationName(QStringLiteral("LumbrixII"));
    QtMessageSink messageBoxes;
    SetMessageSink(&messageBoxes);

    g_nLanguage = ReadUserSettings(kSetLanguage);

    SingleInstanceGuard guard;
    if (guard.refused()) {
        SelectStringTable(g_nLanguage.load());
        ShowMessage(ToUtf8(Str(StringId::kProgramCannotStart)) + "\n" + guard.refusalReason().toStdString());
        SetMessageSink(nullptr);
        return 1;
    }
    if (guard.anotherCopyRuns()) {
        const QString text = SecondCopyMessage(g_nLanguage.load());
        if (!text.isEmpty())
            ShowMessage(text.toStdString());
        SetMessageSink(nullptr);
        return 0;
    }

    int rc = 0;
    {
        DBForm form;
        form.showMaximized();
        rc = app.exec();
        form.DBForm_FormClosed();
    }
    SetMessageSink(nullptr);
    (void)rc;
    return 0;
}
