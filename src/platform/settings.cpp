#include "platform/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

QSettings Store()
{
#ifdef Q_OS_WIN
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Corvantis\\LumbrixII"), QSettings::NativeFormat);
#else
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvantis"),
                     QStringLiteral("LumbrixII"));
#endif
}

// (subkey, value name) of an index; empty when the index names nothing.
std::pair<QString, QString> Location(int index)
{
    switch (index) {
    case kSetLanguage: return {"Settings", "language"};
    case kSetBackground: return {"Settings", "background"};
    case kSetLogins: return {"Settings", "logins"};
    case kSetDefStoreId: return {"Settings", "def_store_id"};
    case kSetHospitalMode: return {"Sanvira", "on"};
    default: return {};
    }
}

constexpr int kAddressMaxChars = 49; // a 100-byte buffer of UTF-16 with its terminator

} // namespace

QString ReadSettingText(const QString& subkey, const QString& name, bool* found)
{
    QSettings s = Store();
    const QString key = subkey + '/' + name;
    const bool has = s.status() == QSettings::NoError && s.contains(key);
    if (found)
        *found = has;
    return has ? s.value(key).toString() : QString();
}

void SaveSettingText(const QString& subkey, const QString& name, const QString& value)
{
    QSettings s = Store();
    s.setValue(subkey + '/' + name, value);
    s.sync();
}

int ReadUserSettings(int index)
{
    const auto [subkey, name] = Location(index);
    if (name.isEmpty())
        return 0;
    bool found = false;
    const QString text = ReadSettingText(subkey, name, &found).trimmed();
    if (!found)
        return 0;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 ? value : 0;
}

int SaveUserSettings(int index, int value)
{
    if (index >= 10)
        return 1;
    const auto [subkey, name] = Location(index);
    if (!name.isEmpty())
        SaveSettingText(subkey, name, QString::number(value));
    return 1;
}

bool ReadRegUserData(UserAddressData& address)
{
    QSettings s = Store();
    if (!s.childGroups().contains(QStringLiteral("Hospital")))
        return false;
    s.beginGroup(QStringLiteral("Hospital"));
    const auto take = [&](const char* name, std::u16string& field) {
        if (!s.contains(name))
            return;
        const QString v = s.value(name).toString();
        if (v.size() <= kAddressMaxChars)
            field = v.toStdU16String();
    };
    take("name", address.name);
    take("street", address.street);
    take("zip_code", address.postalCode);
    take("city", address.city);
    return true;
}

void SaveRegUserData(const UserAddressData& address)
{
    QSettings s = Store();
    s.beginGroup(QStringLiteral("Hospital"));
    s.setValue("name", QString::fromStdU16String(address.name));
    s.setValue("street", QString::fromStdU16String(address.street));
    s.setValue("zip_code", QString::fromStdU16String(address.postalCode));
    s.setValue("city", QString::fromStdU16String(address.city));
    s.endGroup();
    s.sync();
}

void RemoveSetting(const QString& subkey, const QString& name)
{
    QSettings s = Store();
    s.remove(subkey + '/' + name);
    s.sync();
}

QString UserDataFolder()
{
#ifdef Q_OS_WIN
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Corvantis");
#else
    const QString folder = QFileInfo(Store().fileName()).absolutePath();
#endif
    QDir().mkpath(folder);
    return folder;
}

QString ProgramFolder() { return QCoreApplication::applicationDirPath(); }

QString ProgramFolderFile(const QString& relative, const QString& folder)
{
    return QDir(folder.isEmpty() ? ProgramFolder() : folder).filePath(relative);
}
