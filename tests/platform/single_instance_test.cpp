// The single-copy lock without a runtime folder of the user's own.

#include "platform/single_instance.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string Own(const fs::path& base) { return (base / ("lumbrix-" + std::to_string(geteuid()))).string(); }

} // namespace

TEST(SingleInstance, PrivateFolderIsMadeOrRefused)
{
    TempDir dir;
    const QString base = QString::fromStdString(dir.path().string());
    QString why;
    const QString made = PrivateLockFolder(base, &why);
    ASSERT_EQ(made.toStdString(), Own(dir.path())) << why.toStdString();
    struct stat st{};
    ASSERT_EQ(stat(made.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PrivateLockFolder(base).toStdString(), Own(dir.path()));  // found again

    chmod(made.toLocal8Bit().constData(), 0777);
    EXPECT_TRUE(PrivateLockFolder(base, &why).isEmpty());
    EXPECT_NE(why.toStdString().find("open to other users"), std::string::npos) << why.toStdString();

    fs::remove(Own(dir.path()));
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", Own(dir.path()));
    EXPECT_TRUE(PrivateLockFolder(base, &why).isEmpty());
    EXPECT_NE(why.toStdString().find("symbolic link"), std::string::npos) << why.toStdString();
}

// Without XDG_RUNTIME_DIR and with the folder Qt falls back to owned by
// another user, the lock goes into the user's own private folder, never
// one shared name in the temporary folder; when someone else holds that
// folder too, the start is refused with the reason.
TEST(SingleInstance, FallbackIsTheUsersOwnFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    EnvVar tmp("TMPDIR", dir.path().c_str());
    const char* user = std::getenv("USER");
    const fs::path qtFallback = dir / ("runtime-" + std::string(user && *user ? user : "root"));
    fs::create_directory(qtFallback);
    ASSERT_EQ(chown(qtFallback.c_str(), 65534, 65534), 0);
    chmod(qtFallback.c_str(), 0700);
    {
        SingleInstanceGuard guard(QStringLiteral("LUMBRIXTEST"));
        EXPECT_FALSE(guard.refused()) << guard.refusalReason().toStdString();
        EXPECT_EQ(guard.lockFilePath().toStdString(), Own(dir.path()) + "/LUMBRIXTEST.lock");
        EXPECT_FALSE(guard.anotherCopyRuns());
    }
    fs::remove_all(Own(dir.path()));
    fs::create_directory(Own(dir.path()));
    ASSERT_EQ(chown(Own(dir.path()).c_str(), 65534, 65534), 0);
    SingleInstanceGuard guard(QStringLiteral("LUMBRIXTEST"));
    EXPECT_TRUE(guard.refused());
    EXPECT_NE(guard.refusalReason().toStdString().find("belongs to another user"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "LUMBRIXTEST.lock"));
}
