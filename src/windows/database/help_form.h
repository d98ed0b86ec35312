#pragma once
// The picture that explains quick find, in the language of the moment it is
// opened. Closed by its close box only.

#include <QDialog>
#include <QPixmap>

class HelpForm : public QDialog {
    Q_OBJECT
public:
    // The picture is read from programFolder, ProgramFolder() when empty.
    explicit HelpForm(int language, const QString& programFolder = QString(), QWidget* parent = nullptr);
    // The picture file of a language, relative to the program folder.
    static QString PictureFile(int language);
    bool hasPicture() const { return !m_picture.isNull(); }
    // The picture's path in the program folder.
    QString pictureFile() const { return m_file; }
    // Shown in place of a missing picture.
    static QString MissingPictureText();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_file;
    QPixmap m_picture;
};
