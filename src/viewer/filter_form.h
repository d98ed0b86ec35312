#pragma once
// The display filter window: the program's one current set of filter
// settings (handed by address to the live loop and the long-recording
// reader), their stored copy under "Filters", and a read-only view of the
// settings recorded with an examination.

#include "formats/display_filters.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class FilterForm : public QWidget {
    Q_OBJECT
public:
    explicit FilterForm(QWidget* parent = nullptr);

    // Defaults 25, 35, 50, then the stored values that are valid; 1.
    int LoadFilters();
    // nReview 1: shows pFilters read-only; 0: the current settings for editing.
    void SetFilterStrings(int nReview, const online_sig_filters* pFilters);
    void EnableSet(int nEnable);
    void SetParentForm(QWidget* parentForm) { m_parentForm = parentForm; }
    // Applies the working copy: current settings, hand-shake, stored copy.
    void buttonSet_Click();

    const online_sig_filters& Filters() const { return m_pFilters; }
    online_sig_filters* FiltersPtr() { return &m_pFilters; }
    const online_sig_filters& TempFilters() const { return m_pTempFilters; }
    int IsShown() const { return m_bShow; }
    void SetShown(bool show);

    QComboBox* m_comboIsoline;
    QComboBox* m_comboLowPass;
    QCheckBox* m_check50;
    QCheckBox* m_check60;
    QPushButton* m_buttonSet;
    QLabel* m_labelIsoline;
    QLabel* m_labelLowPass;
    QLabel* m_labelPowerLine;
    QLabel* m_labelClose;
    QTimer* m_timer;

    // The confirmation timer's tick (public so a test can run it without waiting).
    void OnTimerTick();
    int m_nTimerCounter = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitLabelsToTexts();
    void OnIsolineChanged(int index);
    void OnLowPassChanged(int index);
    void On50Toggled(bool on);
    void On60Toggled(bool on);
    void UpdateSetEnabled();

    online_sig_filters m_pFilters;
    online_sig_filters m_pTempFilters;
    int m_nReview = 0;
    int m_bShow = 0;
    int m_nEnableSet = 1;
    bool m_bFilling = false;
    QWidget* m_parentForm = nullptr;
};
