#pragma once
// Qt's own texts (the buttons of file, print and message dialogs) in the
// interface language, from the translations the system installs for Qt.

// Replaces the Qt translation in use by the one of `language` (0 English, 1
// Polish, 2 French, 3 Italian); English needs none. False when the system has
// no translation for it, and Qt's texts then stay English.
bool SelectQtTranslations(int language);
