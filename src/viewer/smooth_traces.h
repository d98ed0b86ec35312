#pragma once
// Smooth (anti-aliased) traces in the review window: a View menu entry whose
// state is kept under Settings/smooth_traces (on unless switched off).

#include <QObject>

class QAction;
class QPainter;
class QWidget;

class SmoothTraces : public QObject {
    Q_OBJECT
public:
    explicit SmoothTraces(QObject* parent = nullptr);

    // The checkable entry (made on the first call).
    QAction* Action(QWidget* parent);
    void SetTexts();
    bool On() const { return m_on; }
    void SetOn(bool on);
    // Sets the painter up for the traces (between the caller's save and restore).
    void Apply(QPainter& painter) const;

Q_SIGNALS:
    void changed();

private:
    bool m_on = true;
    QAction* m_action = nullptr;
};
