#pragma once
// One running copy per user. The lock rests on a lock file in the user's
// runtime folder; a copy that was killed leaves a lock whose process is gone,
// which the next start takes over.

#include <QLockFile>
#include <QString>

#include <memory>

class SingleInstanceGuard {
public:
    explicit SingleInstanceGuard(const QString& name = QStringLiteral("ORDALPCBASE"));
    // True when another live copy holds the lock.
    bool anotherCopyRuns() const { return m_anotherCopy; }
    QString lockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_anotherCopy = false;
};

// The text a second copy shows in the language of the settings; empty for
// languages that end silently.
QString SecondCopyMessage(int language);
