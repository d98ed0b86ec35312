#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QThread>

#include <algorithm>

namespace {
DialogRunner& Runner()
{
    static DialogRunner runner;
    return runner;
}
} // namespace

int RunDialog(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

DialogRunner SetDialogRunner(DialogRunner runner)
{
    DialogRunner old = std::move(Runner());
    Runner() = std::move(runner);
    return old;
}

namespace {
FileChooser& Chooser()
{
    static FileChooser chooser;
    return chooser;
}
} // namespace

QString ChooseFile(QWidget* parent, FileDialogKind kind, const QString& filter, const QString& title)
{
    const QString cwd = QDir::currentPath();
    QString chosen;
    if (Chooser()) {
        chosen = Chooser()(kind, filter);
    } else {
        QFileDialog dialog(parent);
        dialog.setObjectName("fileDialog");
        if (!title.isEmpty())
            dialog.setWindowTitle(title);
        dialog.setNameFilter(filter);
        dialog.setAcceptMode(kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(kind == FileDialogKind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (RunDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    QDir::setCurrent(cwd);
    return chosen;
}

FileChooser SetFileChooser(FileChooser chooser)
{
    FileChooser old = std::move(Chooser());
    Chooser() = std::move(chooser);
    return old;
}

void WaitPaintingMs(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, int(deadline.remainingTime()));
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(0, deadline.remainingTime())));
    }
}
