#pragma once
// Every modal dialog is run through this function, so a test can replace it
// with one that fills the dialog in and answers, and no window ever blocks a
// test run.

#include <QDialog>

#include <functional>

using DialogRunner = std::function<int(QDialog&)>;

// Runs the dialog modally (QDialog::exec) unless a test installed a runner.
int RunDialog(QDialog& dialog);
// Installs a runner; an empty function restores exec(). Gives the old one.
DialogRunner SetDialogRunner(DialogRunner runner);
