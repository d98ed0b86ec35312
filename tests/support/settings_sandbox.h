#pragma once
// Points the program's settings store at a fresh temporary folder for the
// lifetime of the object, so a test starts from a machine that has none.

#include "support/temp_dir.h"

#include <QSettings>
#include <QString>

class SettingsSandbox {
public:
    SettingsSandbox()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(m_dir.path().string()));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(m_dir.path().string()));
    }
    // The INI file the store uses on Linux.
    QString file() const { return QString::fromStdString((m_dir / "Corvantis" / "LumbrixII.conf").string()); }
    QSettings raw() const { return QSettings(file(), QSettings::IniFormat); }

private:
    TempDir m_dir;
};
