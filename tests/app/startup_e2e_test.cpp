#include "support/program_runner.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>

namespace {
const QString kShown = QStringLiteral("DBForm shown");
}

TEST(Startup, RunsFromAnyFolderAndKeepsItsFilesBesideTheProgram)
{
    ProgramRunner runner;
    QProcess* p = runner.start({"first-argument"});
    ASSERT_TRUE(runner.waitForTrace(p, kShown)) << runner.errorOutput(p).toStdString();
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).contains("first-argument"));
    const QDir program(QString::fromStdString(runner.programDir().string()));
    EXPECT_TRUE(program.exists("DataBase"));
    EXPECT_TRUE(program.exists("temp_ana"));
    EXPECT_FALSE(QDir(QString::fromStdString(runner.root().string())).exists("DataBase"));
    EXPECT_TRUE(runner.messages().isEmpty()) << runner.messages().join('\n').toStdString();
}

TEST(Startup, SecondCopyIsRefusedInTheStoredLanguage)
{
    ProgramRunner runner;
    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, kShown)) << runner.errorOutput(first).toStdString();

    const struct {
        const char* language;
        const char* message; // nullptr: ends silently
    } cases[] = {
        {"0", "Program OrdalPC Base or Lumbrix II is already open"},
        {"1", "Aplikacja OrdalPC Base lub Lumbrix II jest już uruchomiona"},
        {"2", "Le programme (OrdalPC Base, Lumbrix II) est déjà ouvert"},
        {"3", nullptr},
    };
    int expectedMessages = 0;
    for (const auto& c : cases) {
        runner.setSetting("Settings", "language", c.language);
        QProcess* second = runner.start();
        ASSERT_TRUE(second->waitForFinished(30000)) << c.language;
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second->exitCode(), 0);
        const QStringList messages = runner.messages();
        if (c.message) {
            ++expectedMessages;
            ASSERT_EQ(messages.size(), expectedMessages) << c.language;
            EXPECT_EQ(messages.last(), QString::fromUtf8(c.message));
        } else {
            EXPECT_EQ(messages.size(), expectedMessages) << "language 3 ends silently";
        }
    }
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST(Startup, LockOfAKilledCopyDoesNotBlockTheNextStart)
{
    ProgramRunner runner;
    QProcess* first = runner.start();
    ASSERT_TRUE(runner.waitForTrace(first, kShown)) << runner.errorOutput(first).toStdString();
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString((runner.root() / "runtime" / "ORDALPCBASE.lock").string())));

    QProcess* next = runner.start();
    EXPECT_TRUE(runner.waitForTrace(next, kShown)) << runner.errorOutput(next).toStdString();
    EXPECT_TRUE(runner.messages().isEmpty());
}
