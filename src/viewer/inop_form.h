#pragma once
// The lead-off window: the nine electrode names over the live view, the
// unconnected ones large and blinking between orange-red and black. The
// decisions (blink phase, staying away after the user closed it) are
// dsp::LeadOffIndicator's; this window only shows them.

#include "dsp/lead_off.h"

#include <QWidget>

#include <array>

class QLabel;

class InopForm : public QWidget {
    Q_OBJECT
public:
    explicit InopForm(QWidget* reviewWindow);

    // Size, heading, may show again; placed by the review window's size.
    void SetInopStrings(int windowWidth, int windowHeight);
    // Every half second while an electrode is off, with the status word of the last drawn frame.
    void ShowInop(uint16_t statusWord);
    // The user's close ("x" or the window's close button).
    void CloseByUser();

    QLabel* ElectrodeLabel(int i) const { return m_labels[std::size_t(i)]; }
    QLabel* Heading() const { return m_heading; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* m_form1;
    QLabel* m_heading;
    QLabel* m_close;
    std::array<QLabel*, dsp::kElectrodes> m_labels{};
    dsp::LeadOffIndicator m_indicator;
};
