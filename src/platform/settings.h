#pragma once
// The settings store: the product key "SOFTWARE\Corvantis\LumbrixII" of the
// current user, one subkey per area. On Windows it is that registry key, on
// Linux an INI file under $XDG_CONFIG_HOME/Corvantis/. Every read opens the
// store afresh, so a value written anywhere is seen by the next read.

#include "core/records.h"

#include <QString>

// Indexes of the general integer settings.
enum UserSettingIndex : int {
    kSetLanguage = 1,     // "language"
    kSetBackground = 2,   // "background"
    kSetLogins = 5,       // "logins"
    kSetDefStoreId = 6,   // "def_store_id"
    kSetHospitalMode = 11 // "on" of the subkey "Sanvira"
};

// The value of the index, or 0 when missing, malformed, negative or unknown.
int ReadUserSettings(int index);
// Writes the value as decimal text; unknown indexes write nothing. Always 1.
int SaveUserSettings(int index, int value);

// Fills the address from the subkey "Hospital"; false when the subkey is
// missing. A value longer than 49 characters leaves its field unchanged.
bool ReadRegUserData(UserAddressData& address);
void SaveRegUserData(const UserAddressData& address);

// Text values of any subkey, for the areas that own their values.
QString ReadSettingText(const QString& subkey, const QString& name, bool* found = nullptr);
void SaveSettingText(const QString& subkey, const QString& name, const QString& value);
// Removes one value of a subkey (nothing when it is not there).
void RemoveSetting(const QString& subkey, const QString& name);

// The user's own folder of the program's files beside its settings
// ($XDG_CONFIG_HOME/Corvantis on Linux, the folder of the settings file; the
// user's application-data folder on Windows), made when missing. Writes into
// it fail when it cannot be made.
QString UserDataFolder();
// The folder of the program file, where its images and the engine's tables
// are installed; a window that was given no program folder reads them there.
QString ProgramFolder();
// A file installed beside the program (an image of "bmp/", a table): inside
// `folder` when one is given, else inside ProgramFolder(), never relative to
// the working directory.
QString ProgramFolderFile(const QString& relative, const QString& folder = QString());
