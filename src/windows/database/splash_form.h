#pragma once
#include <QTimer>
#include <QWidget>

// The picture shown at start; it hides itself at the seventh tick of a
// one-second timer.
class SplashForm : public QWidget {
    Q_OBJECT
public:
    // tickMs is one second in the program; tests pass a shorter tick. The
    // picture is read from programFolder, ProgramFolder() when empty.
    explicit SplashForm(int language, const QString& programFolder = QString(), int tickMs = 1000,
                        QWidget* parent = nullptr);
    int ticks() const { return m_ticks; }
    bool hasPicture() const { return !m_picture.isNull(); }
    // The picture file this language uses, relative to the program folder.
    static QString PictureFile(int language);
    static constexpr int kHideAtTick = 7;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTick();

    QPixmap m_picture;
    QTimer m_timer;
    int m_ticks = 0;
};
