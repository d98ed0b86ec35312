#include "windows/database/splash_form.h"

#include "platform/settings.h"

#include <QPainter>

SplashForm::SplashForm(int language, const QString& programFolder, int tickMs, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName("SplashForm");
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_picture.load(ProgramFolderFile(PictureFile(language), programFolder));
    resize(m_picture.isNull() ? QSize(480, 300) : m_picture.size());
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &SplashForm::OnTick);
    m_timer.start();
}

QString SplashForm::PictureFile(int language)
{
    return language == 2 ? QStringLiteral("bmp/splash_fr.png") : QStringLiteral("bmp/splash_en.png");
}

void SplashForm::OnTick()
{
    if (++m_ticks >= kHideAtTick) {
        m_timer.stop();
        hide();
    }
}

void SplashForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_picture.isNull()) {
        // Without the picture the window still says what is starting.
        p.fillRect(rect(), Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Lumbrix II"));
        return;
    }
    p.drawPixmap((width() - m_picture.width()) / 2, (height() - m_picture.height()) / 2, m_picture);
}
