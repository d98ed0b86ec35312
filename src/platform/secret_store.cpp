#include "platform/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

const QString kService = QStringLiteral("LumbrixII");

// Runs a keychain job to its end; the user interface keeps painting.
bool RunJob(QKeychain::Job& job, QString* error)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // never a clear-text file instead
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (job.error() == QKeychain::NoError)
        return true;
    if (error)
        *error = job.error() == QKeychain::EntryNotFound ? QString() : job.errorString();
    return false;
}

class KeychainStore : public SecretStore {
public:
    bool Write(const QString& key, const QString& secret, QString* error) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(secret);
        return RunJob(job, error);
    }
    std::optional<QString> Read(const QString& key, QString* error) override
    {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        if (!RunJob(job, error))
            return std::nullopt;
        return job.textData();
    }
    bool Remove(const QString& key, QString* error) override
    {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        QString why;
        if (RunJob(job, &why) || why.isEmpty())
            return true;
        if (error)
            *error = why;
        return false;
    }
};

SecretStore* g_installed = nullptr;

} // namespace

SecretStore& GetSecretStore()
{
    static KeychainStore system;
    return g_installed ? *g_installed : system;
}

SecretStore* SetSecretStore(SecretStore* store)
{
    SecretStore* old = g_installed;
    g_installed = store;
    return old;
}
