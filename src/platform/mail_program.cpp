#include "platform/mail_program.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>

#ifdef Q_OS_WIN
#include <windows.h>
#include <mapi.h>
#endif

namespace {

void Fit(std::string& s, std::size_t bytesWithTerminator)
{
    const std::size_t max = bytesWithTerminator - 1;
    if (s.size() <= max)
        return;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    s.resize(cut);
}

} // namespace

void FitEmailData(Email_Data& d)
{
    Fit(d.examPath, 1000);
    Fit(d.pdfPath, 1000);
    Fit(d.message, 2000);
    Fit(d.subject, 200);
    Fit(d.recipient, 200);
}

int MapXdgEmailExit(int exitCode)
{
    switch (exitCode) {
    case 0: return 0;                    // the compose window was opened
    case 2: return 11;                   // a file does not exist: attachment not found
    case 3: return kMailProgramMissing;  // no mail program could be found
    case 5: return 12;                   // no permission to read a file
    default: return 2;                   // syntax error, action failed: unspecified failure
    }
}

#ifndef Q_OS_WIN

int SendWithDefaultMailProgram(const Email_Data& in)
{
    Email_Data d = in;
    FitEmailData(d);
    // Every value is its own argument of the program (no shell), so no text
    // of the message can become an option or a command.
    QStringList args{QStringLiteral("--utf8")};
    if (!d.subject.empty())
        args << QStringLiteral("--subject") << QString::fromStdString(d.subject);
    if (!d.message.empty())
        args << QStringLiteral("--body") << QString::fromStdString(d.message);
    if (d.attachScp == 1 && !d.examPath.empty())
        args << QStringLiteral("--attach") << QString::fromStdString(d.examPath);
    if (d.attachPdf == 1 && !d.pdfPath.empty())
        args << QStringLiteral("--attach") << QString::fromStdString(d.pdfPath);
    if (!d.recipient.empty())
        args << QString::fromStdString(d.recipient);

    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("xdg-email"), args);
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.error() == QProcess::FailedToStart)
        return kMailProgramMissing;
    if (process.exitStatus() != QProcess::NormalExit)
        return 2;
    return MapXdgEmailExit(process.exitCode());
}

#else

int SendWithDefaultMailProgram(const Email_Data& in)
{
    Email_Data d = in;
    FitEmailData(d);
    // Simple MAPI takes 8-bit texts in the system's code page.
    const auto ansi = [](const std::string& utf8) {
        const int wn = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
        std::wstring w(wn, L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, w.data(), wn);
        const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string out(n, '\0');
        WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, out.data(), n, nullptr, nullptr);
        return out;
    };
    HMODULE lib = LoadLibraryA("MAPI32.DLL");
    if (!lib)
        return kMailProgramMissing;
    auto send = reinterpret_cast<LPMAPISENDMAIL>(GetProcAddress(lib, "MAPISendMail"));
    if (!send) {
        FreeLibrary(lib);
        return kMailProgramFunctionMissing;
    }
    std::string recipient = ansi(d.recipient), subject = ansi(d.subject), note = ansi(d.message);
    std::string exam = ansi(d.examPath), pdf = ansi(d.pdfPath);
    std::string empty;
    MapiRecipDesc to{};
    to.ulRecipClass = MAPI_TO;
    to.lpszName = empty.data();
    to.lpszAddress = recipient.data();
    MapiFileDesc files[2]{};
    ULONG fileCount = 0;
    if (d.attachScp == 1) {
        files[fileCount].nPosition = ULONG(-1);
        files[fileCount++].lpszPathName = exam.data();
    }
    if (d.attachPdf == 1) {
        files[fileCount].nPosition = ULONG(-1);
        files[fileCount++].lpszPathName = pdf.data();
    }
    MapiMessage msg{};
    msg.lpszSubject = subject.data();
    msg.lpszNoteText = note.data();
    msg.nRecipCount = 1;
    msg.lpRecips = &to;
    msg.nFileCount = fileCount;
    msg.lpFiles = fileCount ? files : nullptr;
    const ULONG rc = send(0, 0, &msg, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    FreeLibrary(lib);
    return int(rc);
}

#endif
