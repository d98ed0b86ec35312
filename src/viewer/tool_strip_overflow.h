#pragma once
// A one-row tool strip in a window narrower than its tools. First the labels
// in front of boxes give up their room (each box then shows its label as its
// tip); what still does not fit moves, in its order, into a panel under the
// strip that the strip's extension button opens and closes (as a toolbar's
// extension does). A label travels with the boxes that follow it; the tools
// after the strip's stretch stay at its right edge. When everything fits, the
// strip is laid out as it was built and the extension button is hidden.

#include <QObject>

#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

class ToolStripOverflow : public QObject {
public:
    // `row` is the strip's layout as built: its tools in order, one stretch,
    // then the tools kept at the right edge. The panel is laid over `host`
    // (the window that holds the strip).
    ToolStripOverflow(QWidget* strip, QHBoxLayout* row, QWidget* host);

    // Lays the tools out for the strip's present width. A new width of the
    // strip, a tool shown or hidden and a new text call it by themselves.
    void Fit();
    // Keeps an open panel above widgets laid over the window after it.
    void RaisePanel();

    QToolButton* ExtensionButton() const { return m_extension; }
    QFrame* Panel() const { return m_panel; }
    // True when the tool is in the panel rather than on the strip.
    bool InPanel(const QWidget* tool) const;

private:
    struct Group {
        std::vector<QWidget*> tools;
        QLabel* caption = nullptr; // a label in front of the group's boxes
        bool tipsFromCaption = false;
    };
    struct Plan {
        bool shortCaptions = false;
        std::vector<int> rows; // per group: -1 the strip, else the panel's row
        bool operator==(const Plan&) const = default;
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Widths in one row, -1 for what is not laid out (hidden on purpose).
    int ToolWidth(const QWidget* tool, bool shortCaption) const;
    int GroupWidth(const Group& group, bool shortCaption) const;
    int RowWidth(bool shortCaptions) const;
    Plan Placement() const;
    void Rebuild(const Plan& plan);
    void ShowCaptionsAsTips();
    void PlacePanel();

    QWidget* m_strip;
    QHBoxLayout* m_row;
    QWidget* m_host;
    QToolButton* m_extension;
    QFrame* m_panel;
    QVBoxLayout* m_panelRows;
    std::vector<Group> m_groups;
    std::vector<QWidget*> m_pinned;
    Plan m_plan;
    bool m_fitting = false;
};
