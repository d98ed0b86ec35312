#pragma once
// One running copy per user. The lock rests on a lock file in the user's
// runtime folder; a copy that was killed leaves a lock whose process is gone,
// which the next start takes over. The folder must be the user's own and
// closed to others: without one (no XDG_RUNTIME_DIR, and the fallback folder
// belongs to someone else) a private folder of the user under the temporary
// folder is taken, and when even that is not safe the start is refused, so
// that no other user can keep this one from starting the program.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& name = QStringLiteral("ORDALPCBASE"));
    // True when another live copy holds the lock.
    bool anotherCopyRuns() const { return m_anotherCopy; }
    // True when no private folder for the lock could be had; why says which.
    bool refused() const { return !m_refusal.isEmpty(); }
    QString refusalReason() const { return m_refusal; }
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    QString m_refusal;
    std::unique_ptr<QLockFile> m_lock;
    bool m_anotherCopy = false;
};

// The folder "lumbrix-<uid>" under base, made with mode 0700 when missing;
// empty (and why) when it is no folder, a symbolic link, someone else's or
// open to other users.
QString PrivateLockFolder(const QString& base, QString* why = nullptr);

// The text a second copy shows in the language of the settings; empty for
// languages that end silently.
QString SecondCopyMessage(int language);
