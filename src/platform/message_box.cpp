#include "platform/message_box.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

void ConfigureMessageBox(QMessageBox& box, const Message& m)
{
    box.setWindowTitle(QString::fromStdString(m.title));
    box.setText(QString::fromStdString(m.text));
    if (!m.detail.empty())
        box.setInformativeText(QString::fromStdString(m.detail));
    if (m.buttons == MsgButtons::YesNo) {
        box.setIcon(m.icon == MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(m.defaultNo ? QMessageBox::No : QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setIcon(m.icon == MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Ok);
    }
}

MsgAnswer QtMessageSink::Show(const Message& m)
{
    const QByteArray log = qgetenv("LUMBRIX_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append)) {
            QByteArray line = QByteArray::fromStdString(m.text);
            if (!m.detail.empty())
                line += '\n' + QByteArray::fromStdString(m.detail);
            line.replace('\\', "\\\\").replace('\n', "\\n");
            f.write(line + '\n');
        }
        if (m.buttons == MsgButtons::Ok)
            return MsgAnswer::Ok;
        return qgetenv("LUMBRIX_MESSAGE_ANSWER") == "no" ? MsgAnswer::No : MsgAnswer::Yes;
    }
    QMessageBox box(QApplication::activeWindow());
    ConfigureMessageBox(box, m);
    const int answer = box.exec();
    if (m.buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    return answer == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}
