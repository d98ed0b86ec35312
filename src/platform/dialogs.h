#pragma once
// Every modal dialog is run through this function, so a test can replace it
// with one that fills the dialog in and answers, and no window ever blocks a
// test run.

#include <QDialog>
#include <QString>

#include <functional>

using DialogRunner = std::function<int(QDialog&)>;

// Runs the dialog modally (QDialog::exec) unless a test installed a runner.
int RunDialog(QDialog& dialog);
// Installs a runner; an empty function restores exec(). Gives the old one.
DialogRunner SetDialogRunner(DialogRunner runner);

// File dialogs, replaceable the same way. filter is in Qt's form
// ("scp files (*.scp);;All files (*)"); an empty result means Cancel. The
// working directory is the same afterwards.
enum class FileDialogKind { Open, Save };
using FileChooser = std::function<QString(FileDialogKind kind, const QString& filter)>;
QString ChooseFile(QWidget* parent, FileDialogKind kind, const QString& filter, const QString& title = {});
FileChooser SetFileChooser(FileChooser chooser);

// Waits on the user-interface thread while painting and timers go on; user
// input waits until afterwards, so a timed step never freezes the window.
void WaitPaintingMs(int milliseconds);
