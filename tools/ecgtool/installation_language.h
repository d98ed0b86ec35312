#pragma once
// The program's interface language as the user's settings hold it (the
// `language` value of the `Settings` section), read without Qt so that
// ecgtool decodes texts that carry no code page (HES files, SCP-ECG files
// without a declaration) as the program does. 0 (English, ISO 8859-1) when
// there are no settings or the value is not one of the four languages.

int InstallationLanguage();
