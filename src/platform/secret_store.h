#pragma once
// The operating system's per-user secret store (the Secret Service on Linux,
// the Credential Manager on Windows) through QtKeychain. Secrets never go
// into the settings file; there only a marker says that one is kept here.

#include <QString>

#include <optional>

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // True when stored; otherwise false with the reason in *error.
    virtual bool Write(const QString& key, const QString& secret, QString* error) = 0;
    // The secret, or nothing (reason in *error; empty reason: no such entry).
    virtual std::optional<QString> Read(const QString& key, QString* error) = 0;
    // True when the entry is gone (also when there was none).
    virtual bool Remove(const QString& key, QString* error) = 0;
};

// The system store of this program (service name "LumbrixII"), or the one a
// test installed.
SecretStore& GetSecretStore();
// Installs a store (nullptr restores the system store); gives the old one.
SecretStore* SetSecretStore(SecretStore* store);
