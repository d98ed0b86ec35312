#pragma once
// Choosing a folder for a store: a replaceable chooser (tests give a folder,
// the program shows a folder dialog) and the validation of New_Store_Folder.

#include "database/stores.h"
#include "formats/auxlib.h"

#include <QString>

#include <filesystem>
#include <functional>

class QWidget;

// Gives the chosen folder, or an empty text for Cancel.
using StoreFolderChooser = std::function<QString(const QString& description)>;
// Installs a chooser; an empty function restores the folder dialog (run
// through RunDialog). Gives the old one.
StoreFolderChooser SetStoreFolderChooser(StoreFolderChooser chooser);
QString AskStoreFolder(const QString& description);


// Asks for a folder (for an existing store: one that passes
// IsValidStoreFolder) and a name, and fills table[slot]. 1 on success, 0 on
// Cancel or refusal (the refusal shows its message).
int New_Store_Folder(bool existing, StoreTable& table, int slot, QWidget* parent = nullptr);
