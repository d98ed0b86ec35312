#pragma once
// The texts the database window shows for dates, times and lengths, and the
// quick-find scoring. Free functions so their rules are tested directly.

#include "core/records.h"

#include <QString>
#include <QStringList>

#include <array>

// Patient list: year strictly between 1880 and 2230, then ".MM" for a month
// 1..12, then ".DD" for a day 1..31; otherwise a single blank.
QString PatientListDateText(const ARBaseDate& date);
// Detail field: the same with any year above 1890.
QString PatientDetailDateText(const ARBaseDate& date);
// "2011.03.09  14:05:33".
QString ExamDateTimeText(const ExamData& exam);

// Quick find. fields and row hold number, first name, surname, birth date.
// One point per non-empty field whose lower-cased text starts the matching
// row text. Gives the index of the first row with the highest score above 0,
// or -1.
int QuickFindScore(const QStringList& fields, const QStringList& row);
// The same on texts that are lower-cased already (the list keeps them so).
int QuickFindScoreLower(const std::array<QString, 4>& fields, const std::array<QString, 4>& row);
int QuickFindBestRow(const QStringList& fields, const QList<QStringList>& rows);
