#include "platform/single_instance.h"

#include <QDir>
#include <QStandardPaths>

SingleInstanceGuard::SingleInstanceGuard(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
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
