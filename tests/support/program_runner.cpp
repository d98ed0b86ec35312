#include "support/program_runner.h"

#include "support/paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <stdexcept>

namespace fs = std::filesystem;

ProgramRunner::ProgramRunner()
{
    fs::copy(TestBinDir(), m_root / "bin", fs::copy_options::recursive);
    fs::create_directories(m_root / "config");
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "runtime");
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

ProgramRunner::~ProgramRunner()
{
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

static QString SettingsFile(const fs::path& root)
{
    return QString::fromStdString((root / "config" / "Corvantis" / "LumbrixII.conf").string());
}

void ProgramRunner::setSetting(const QString& group, const QString& key, const QString& value)
{
    QSettings s(SettingsFile(m_root.path()), QSettings::IniFormat);
    s.setValue(group + "/" + key, value);
    s.sync();
}

QString ProgramRunner::setting(const QString& group, const QString& key) const
{
    QSettings s(SettingsFile(m_root.path()), QSettings::IniFormat);
    return s.value(group + "/" + key).toString();
}

QProcess* ProgramRunner::start(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((m_root / "config").string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((m_root / "runtime").string()));
    env.insert("HOME", QString::fromStdString((m_root / "home").string()));
    env.insert("LUMBRIX_MESSAGE_LOG", QString::fromStdString((m_root / "messages.log").string()));
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : m_env)
        env.insert(name, value);
    p->setProcessEnvironment(env);
    // Started from elsewhere on purpose: the program must find its files beside itself.
    p->setWorkingDirectory(QString::fromStdString(m_root.path().string()));
    p->setReadChannel(QProcess::StandardError);
    p->start(QString::fromStdString((m_root / "bin" / "lumbrix").string()), args);
    p->waitForStarted(10000);
    QProcess* raw = p.get();
    m_processes.push_back(std::move(p));
    return raw;
}

bool ProgramRunner::waitForTrace(QProcess* p, const QString& line, std::chrono::milliseconds timeout)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeout.count()) {
        m_stderr[p] += QString::fromUtf8(p->readAllStandardError());
        if (m_stderr[p].contains(line))
            return true;
        if (p->state() == QProcess::NotRunning)
            return false;
        p->waitForReadyRead(100);
    }
    return false;
}

QString ProgramRunner::errorOutput(QProcess* p) const
{
    auto it = m_stderr.find(p);
    return (it == m_stderr.end() ? QString() : it->second) + QString::fromUtf8(p->readAllStandardError());
}

QStringList ProgramRunner::messages() const
{
    QFile f(QString::fromStdString((m_root / "messages.log").string()));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    lines.removeAll(QString());
    return lines;
}

XvfbDisplay::XvfbDisplay(int width, int height)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty())
        return;
    // Xvfb picks a free display number and writes it to the given descriptor.
    m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(width).arg(height),
                            "-nolisten", "tcp"});
    if (!m_server.waitForStarted(10000))
        return;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains('\n') && t.elapsed() < 15000 && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        out += m_server.readAllStandardOutput();
    }
    if (out.contains('\n'))
        m_display = ":" + QString::fromLatin1(out.trimmed());
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000))
            m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool XvfbDisplay::xdotool(const QStringList& args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    // A waiting search can fail early when a window closes while it walks the
    // tree (BadWindow); it is tried again until its time is up. The time is
    // generous: a machine running the whole suite at once can take a while to
    // show a window.
    const bool waitingSearch = !args.isEmpty() && args.front() == "search" && args.contains("--sync");
    constexpr int kWaitMs = 30000;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        p.start("xdotool", args);
        const bool ok = p.waitForFinished(kWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok || !waitingSearch || clock.elapsed() > kWaitMs)
            return ok;
        QThread::msleep(100);
    }
}

bool ImportScpThroughMenu(const XvfbDisplay& x, const std::filesystem::path& file, const QString& dialogTitle)
{
    bool dialogShown = false;
    for (int attempt = 0; attempt < 3 && !dialogShown; ++attempt) {
        // The menu bar's first title, its fourth row, the submenu's first row.
        x.xdotool({"mousemove", "40", "10", "click", "1"});
        QThread::msleep(1000);
        x.xdotool({"mousemove", "60", "95", "click", "1"});
        QThread::msleep(800);
        x.xdotool({"mousemove", "270", "95", "click", "1"});
        dialogShown = x.xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + dialogTitle + "$"});
        if (!dialogShown)
            x.xdotool({"key", "Escape", "Escape", "Escape"});
    }
    if (!dialogShown)
        return false;
    QThread::msleep(500);
    const bool typed = x.xdotool({"type", "--delay", "5", QString::fromStdString(file.string())});
    QThread::msleep(300);
    return typed && x.xdotool({"key", "Return"});
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QSize WindowSize(const XvfbDisplay& x, const QString& id)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    p.setProcessEnvironment(env);
    p.start("xdotool", {"getwindowgeometry", "--shell", id});
    p.waitForFinished(5000);
    QSize size;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("WIDTH="))
            size.setWidth(line.mid(6).toInt());
        if (line.startsWith("HEIGHT="))
            size.setHeight(line.mid(7).toInt());
    }
    return size;
}
