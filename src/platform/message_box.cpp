#include "platform/message_box.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>

MsgAnswer QtMessageSink::Show(const Message& m)
{
    const QByteArray log = qgetenv("LUMBRIX_MESSAGE_LOG");
    if (!log.isEmpty()) {
        QFile f(QString::fromLocal8Bit(log));
        if (f.open(QIODevice::Append)) {
            QByteArray line = QByteArray::fromStdString(m.text);
            line.replace('\\', "\\\\").replace('\n', "\\n");
            f.write(line + '\n');
        }
        if (m.buttons == MsgButtons::Ok)
            return MsgAnswer::Ok;
        return qgetenv("LUMBRIX_MESSAGE_ANSWER") == "no" ? MsgAnswer::No : MsgAnswer::Yes;
    }
    QWidget* parent = QApplication::activeWindow();
    const QString text = QString::fromStdString(m.text);
    const QString title = QString::fromStdString(m.title);
    if (m.buttons == MsgButtons::YesNo)
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
                   ? MsgAnswer::Yes
                   : MsgAnswer::No;
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
    return MsgAnswer::Ok;
}
