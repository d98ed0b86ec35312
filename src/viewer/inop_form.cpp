#include "viewer/inop_form.h"

#include "viewer/live_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QFont SansFont(double points, bool bold) {
    QFont f(QStringLiteral("Microsoft Sans Serif"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void Paint(QLabel* label, double points, bool bold, const QColor& colour) {
    label->setFont(SansFont(points, bold));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

InopForm::InopForm(QWidget* reviewWindow)
    : QWidget(reviewWindow, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint), m_form1(reviewWindow) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 2, 6, 2);
    auto* top = new QHBoxLayout;
    m_heading = new QLabel(this);
    Paint(m_heading, 8.25, true, Qt::red);
    m_close = new QLabel(QStringLiteral("x"), this);
    m_close->setFont(SansFont(8.25, true));
    m_close->installEventFilter(this);
    top->addWidget(m_heading);
    top->addStretch();
    top->addWidget(m_close);
    column->addLayout(top);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < dsp::kElectrodes; ++i) {
        m_labels[std::size_t(i)] = new QLabel(QString::fromLatin1(dsp::kElectrodeBits[std::size_t(i)].label), this);
        Paint(m_labels[std::size_t(i)], 8.25, false, QColor(0x69, 0x69, 0x69));
        row->addWidget(m_labels[std::size_t(i)]);
    }
    column->addLayout(row);
    SetInopStrings(reviewWindow ? reviewWindow->width() : 1024, reviewWindow ? reviewWindow->height() : 768);
}

void InopForm::SetInopStrings(int windowWidth, int windowHeight) {
    resize(369, 58);
    m_heading->setText(LiveText(StringId::kUnconnectedLead));
    m_indicator.Reset();
    move(windowWidth - 400, windowHeight / 2 - 250);
}

void InopForm::ShowInop(uint16_t statusWord) {
    const auto view = m_indicator.ShowInop(statusWord);
    if (!view.changed) return;
    for (int i = 0; i < dsp::kElectrodes; ++i) {
        QLabel* label = m_labels[std::size_t(i)];
        if (view.off[std::size_t(i)])
            Paint(label, 10.25, true, view.red ? QColor(0xFF, 0x45, 0x00) : QColor(Qt::black));
        else
            Paint(label, 8.25, false, QColor(0x69, 0x69, 0x69));
    }
    if (view.show) {
        move(2, 82);
        show();
    }
}

void InopForm::CloseByUser() {
    m_indicator.Dismiss();
    hide();
}

void InopForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    CloseByUser();
}

bool InopForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_close && event->type() == QEvent::MouseButtonRelease) {
        CloseByUser();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Keys go to the review window's key handling.
void InopForm::keyPressEvent(QKeyEvent* event) {
    if (m_form1) QApplication::sendEvent(m_form1, event);
}
