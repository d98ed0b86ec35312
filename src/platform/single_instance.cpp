#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why the folder is not this user's private folder; empty when it is.
QString NotPrivate(const QString& folder)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0)
        return folder + QStringLiteral(" cannot be read");
    if (S_ISLNK(st.st_mode))
        return folder + QStringLiteral(" is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return folder + QStringLiteral(" is not a folder");
    if (st.st_uid != ::geteuid())
        return folder + QStringLiteral(" belongs to another user");
    if ((st.st_mode & 077) != 0)
        return folder + QStringLiteral(" is open to other users");
    return {};
}

} // namespace

QString PrivateLockFolder(const QString& base, QString* why)
{
    const QString folder = QDir(base).filePath(QStringLiteral("lumbrix-%1").arg(::geteuid()));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    const QString problem = NotPrivate(folder);
    if (why)
        *why = problem;
    return problem.isEmpty() ? folder : QString();
}

SingleInstanceGuard::SingleInstanceGuard(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Never one shared name in the system's temporary folder: another user
    // could hold it and keep everybody else from starting.
    if (folder.isEmpty() || !NotPrivate(folder).isEmpty())
        folder = PrivateLockFolder(QDir::tempPath(), &m_refusal);
    if (folder.isEmpty())
        return;
    m_path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Never stale by age: the first copy may run for weeks. A lock is stale
    // only when the process that wrote it is gone.
    m_lock->setStaleLockTime(0);
    m_anotherCopy = !m_lock->tryLock(0);
}

QString SecondCopyMessage(int language)
{
    switch (language) {
    case 0: return QStringLiteral("Program OrdalPC Base or Lumbrix II is already open");
    case 1: return QStringLiteral("Aplikacja OrdalPC Base lub Lumbrix II jest już uruchomiona");
    case 2: return QStringLiteral("Le programme (OrdalPC Base, Lumbrix II) est déjà ouvert");
    default: return {};
    }
}
