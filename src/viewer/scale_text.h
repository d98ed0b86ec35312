#pragma once
// The review window's toolbar lists as the interface language writes them,
// and combo boxes as wide as their longest entry.

#include <QString>

class QComboBox;

// A scale choice ("2,5 mm/s") with the decimal separator of the interface
// language ("2.5 mm/s" in English).
QString ScaleChoiceText(const char* text);

// Fixes the combo's width to its longest entry, so that no entry is cut.
void FitComboToItems(QComboBox* combo);
