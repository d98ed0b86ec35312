#pragma once
// A one-row tool strip in a window narrower than its tools: the tools that do
// not fit move, in their order, into a panel under the strip that the strip's
// extension button opens and closes (as a toolbar's extension does). A label
// travels with the boxes that follow it; the tools after the strip's stretch
// stay at its right edge. When everything fits, the strip is laid out as it
// was built and the extension button is hidden.

#include <QObject>

#include <vector>

class QFrame;
class QHBoxLayout;
class QToolButton;
class QVBoxLayout;
class QWidget;

class ToolStripOverflow : public QObject {
public:
    // `row` is the strip's layout as built: its tools in order, one stretch,
    // then the tools kept at the right edge. The panel is laid over `host`
    // (the window that holds the strip).
    ToolStripOverflow(QWidget* strip, QHBoxLayout* row, QWidget* host);

    // Lays the tools out for the strip's present width; called after the
    // strip is placed. Shown or hidden tools and new texts lay it out again
    // by themselves.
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
    };

    bool eventFilter(QObject* watched, QEvent* event) override;
    int ToolWidth(const QWidget* tool) const;
    int GroupWidth(const Group& group) const;
    // Where each group goes: -1 the strip, otherwise the panel's row.
    std::vector<int> Placement() const;
    void Rebuild(const std::vector<int>& placement);
    void PlacePanel();

    QWidget* m_strip;
    QHBoxLayout* m_row;
    QWidget* m_host;
    QToolButton* m_extension;
    QFrame* m_panel;
    QVBoxLayout* m_panelRows;
    std::vector<Group> m_groups;
    std::vector<QWidget*> m_pinned;
    std::vector<int> m_placement;
    bool m_fitting = false;
};
