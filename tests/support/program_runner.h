#pragma once
// Starts the real program from a temporary copy of its program folder, with
// its own settings folder and runtime folder, so an end-to-end test sees what
// a user on a fresh machine sees and leaves nothing behind.

#include "support/temp_dir.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QSize>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

// A virtual X display of its own (Xvfb) for the lifetime of the object.
class XvfbDisplay {
public:
    XvfbDisplay(int width = 1280, int height = 1024);
    ~XvfbDisplay();
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    // Runs xdotool with these arguments on this display; true on exit code 0.
    bool xdotool(const QStringList& args) const;
    // What the screen shows now; a null image when it cannot be read.
    QImage grab() const;

private:
    QProcess m_server;
    QString m_display;
};

// An X session for an end-to-end test, or the test is skipped with the reason.
#define REQUIRE_X_SESSION(x)                                                                                           \
    if (QStandardPaths::findExecutable("xdotool").isEmpty())                                                           \
        GTEST_SKIP() << "xdotool is not installed";                                                                    \
    XvfbDisplay x;                                                                                                     \
    if (!x.ok())                                                                                                       \
    GTEST_SKIP() << "Xvfb could not be started"

// Examination > Import > SCP format in the database window on this display,
// then the file's path typed into the import dialog. The menu is tried again
// when the dialog does not show (a busy machine). False when it never showed.
// dialogTitle: the import dialog's caption in the program's language.
bool ImportScpThroughMenu(const XvfbDisplay& x, const std::filesystem::path& file,
                          const QString& dialogTitle = QStringLiteral("Examination import"));

// Polls every 100 ms until done() or ms have passed; false on the timeout.
bool WaitFor(const std::function<bool()>& done, int ms);
// Width and height of a window of this display (xdotool's geometry).
QSize WindowSize(const XvfbDisplay& x, const QString& id);

class ProgramRunner {
public:
    ProgramRunner();
    ~ProgramRunner();

    std::filesystem::path programDir() const { return m_root / "bin"; }
    std::filesystem::path root() const { return m_root.path(); }

    // A value of the settings file, as the program reads it.
    void setSetting(const QString& group, const QString& key, const QString& value);
    QString setting(const QString& group, const QString& key) const;

    // An environment variable for the copies started from now on.
    void setEnv(const QString& name, const QString& value) { m_env[name] = value; }

    // Starts another copy of the program; several may run at once.
    QProcess* start(const QStringList& args = {});
    // Waits until the process has written the line to its standard error.
    bool waitForTrace(QProcess* p, const QString& line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    QString errorOutput(QProcess* p) const;

    // Every message box the program would have shown, one line each.
    QStringList messages() const;

private:
    TempDir m_root;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::map<QProcess*, QString> m_stderr;
    std::map<QString, QString> m_env;
};
