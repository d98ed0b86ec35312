#pragma once
// The reader's display filters in review: baseline wander, mains and
// low-pass, switched on while reading a noisy examination. They filter a copy
// of the shown examination's leads that the screen and the printed pages
// draw; the record, the saved and exported files and the analysis keep the
// signal as recorded.

#include "dsp/display_filters.h"
#include "formats/ecg_record.h"
#include "printing/print_manager.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QPainter;
class QWidget;

struct ReviewFilterSwitches {
    bool baseline = false; // high-pass at kBaselineHz
    bool mains = false;    // notch at the program's mains frequency
    int lowPassHz = 0;     // 0 (off), 40 or 150
    bool operator==(const ReviewFilterSwitches&) const = default;
};

class ReviewFilters : public QObject {
    Q_OBJECT
public:
    static constexpr double kBaselineHz = 0.5;

    explicit ReviewFilters(QObject* parent = nullptr);
    ~ReviewFilters() override;

    // The View menu's "Display filters" entries (made on the first call).
    QMenu* Menu(QWidget* parent);
    void SetTexts();

    const ReviewFilterSwitches& Switches() const { return m_switches; }
    // Refilters the copy and tells the window (changed) when anything differs.
    void SetSwitches(const ReviewFilterSwitches& switches);
    // The mains frequency the notch follows (the program's 50/60 Hz setting;
    // anything else keeps 50).
    void SetMainsHz(int hz);
    int MainsHz() const { return m_mainsHz; }
    bool Active() const { return m_switches.baseline || m_switches.mains || m_switches.lowPassHz > 0; }
    FilterBands Bands() const;

    // The print composer that draws the window's signal pages: it is kept
    // told of the filtered copy and the footer's filters after every change.
    void BindPrintManager(CPrintManager* printManager);
    // A newly opened examination: the recorded leads to filter (nullptr: none,
    // e.g. a long recording, whose reader filters it) and the filters recorded
    // with it. It starts unfiltered: filters chosen for one noisy recording
    // must not silently reshape the next one.
    void OpenExamination(const sig_lead_group* record, const ExamData& exam);
    // The examination compared with it (nullptr: none or a long recording),
    // filtered alike.
    void SetComparedRecord(const sig_lead_group* record, int samplingRate);
    // Nothing shown any more.
    void CloseExamination();
    // The filtered copy in the record's slots, or nullptr when nothing is on.
    const sig_lead_group* Shown() const;
    const sig_lead_group* ShownCompared() const;
    // The recorded lead a lead of the copy was made from (others unchanged).
    const sig_single_lead* Source(const sig_single_lead* lead) const;

    // What the page footer names: the recorded filters with ours on top.
    PrintFilterInfo FooterFilters() const;
    // Tells the bound print composer the copy and the footer's filters again
    // (after a job that had to print the recorded signal).
    void Publish() const;
    // The on-state line of the review window ("" when nothing is filtered).
    QString StateText() const;
    // Draws StateText right-aligned with its baseline at (right, y).
    void DrawState(QPainter& painter, int right, int y) const;

Q_SIGNALS:
    void changed();

private:
    void Refilter();
    void SyncMenu();
    void SetRecord(const sig_lead_group* record, int samplingRate);

    ReviewFilterSwitches m_switches;
    int m_mainsHz = 50;
    // A recording and its filtered copy.
    struct Filtered {
        const sig_lead_group* record = nullptr;
        int rate = 0;
        sig_lead_group copy;
        bool valid = false;
        void Refilter(const FilterBands& bands, bool active);
    };
    Filtered m_main, m_compared;
    PrintFilterInfo m_recorded; // the examination's own filters
    CPrintManager* m_printManager = nullptr;

    QMenu* m_menu = nullptr;
    QAction* m_actBaseline = nullptr;
    QAction* m_actMains = nullptr;
    QAction* m_actLowPass40 = nullptr;
    QAction* m_actLowPass150 = nullptr;
    QAction* m_actOff = nullptr;
};
