#include "windows/database/store_folder.h"

#include "core/message_sink.h"
#include "core/records.h"
#include "platform/dialogs.h"
#include "windows/database/store_name_form.h"
#include "platform/ui_text.h"

#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include <fstream>

namespace fs = std::filesystem;

namespace {

StoreFolderChooser& Chooser()
{
    static StoreFolderChooser chooser;
    return chooser;
}

QString FolderDialog(const QString& description)
{
    QFileDialog dialog;
    dialog.setWindowTitle(description);
    dialog.setLabelText(QFileDialog::LookIn, description);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
#ifdef Q_OS_WIN
    // The computer's drives.
    dialog.setDirectoryUrl(QUrl(QStringLiteral("clsid:0AC0837C-BBF8-452A-850D-79D08E667CA7")));
#else
    dialog.setDirectory(QDir::rootPath());
#endif
    if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Two descriptions of one folder, however they are spelled.
bool SameFolder(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec))
        return true;
    return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}

} // namespace

StoreFolderChooser SetStoreFolderChooser(StoreFolderChooser chooser)
{
    StoreFolderChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

QString AskStoreFolder(const QString& description)
{
    return Chooser() ? Chooser()(description) : FolderDialog(description);
}

int New_Store_Folder(bool existing, StoreTable& table, int slot, QWidget* parent)
{
    const QString chosen = AskStoreFolder(T(StringId::kSelectStoreFolder));
    if (chosen.isEmpty())
        return 0;
    const QString folder = QDir::cleanPath(chosen);
    const fs::path folderPath = folder.toStdU16String();
    // A path cut to the field would name another folder, and a folder that is
    // already a store would get two databases writing the same files. A new
    // store is not made over a patient file this program cannot read, since
    // its first change would write over that file.
    std::error_code ec;
    const bool hasPatientFile = fs::exists(folderPath / "dbfile2.dat", ec);
    bool refused = folder.size() > kStoreTextMax ||
                   ((existing || hasPatientFile) && !IsValidStoreFolder(folderPath));
    for (int i = 0; i < kStoreCount && !refused; ++i)
        if (i != slot && !table[i].path.empty() && SameFolder(fs::path(table[i].path), folderPath))
            refused = true;
    if (refused) {
        ShowMessage(T(StringId::kChosenStoreDoesntExist).toStdU16String());
        return 0;
    }
    QString name = T(StringId::kStore);
    StoreNameForm nameForm(slot + 1, std::nullopt, parent);
    if (RunDialog(nameForm) == QDialog::Accepted)
        name = nameForm.m_strStoreName.left(kStoreTextMax);
    if (slot < 0)
        return 0;
    return PlaceStoreInSlot(table, slot, folder.toStdU16String(), name.toStdU16String());
}
