#pragma once
// A patient's age in completed years on a given day: the day of the
// acquisition for everything an examination reports or is analysed with.

#include "core/records.h"
#include "core/text.h"

// True when the date names a real calendar day after 1880.
inline bool IsCalendarDate(const ARBaseDate& d)
{
    if (d.year <= 1880 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.day > kDays[d.month - 1])
        return false;
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return !(d.month == 2 && d.day == 29 && !leap);
}

// Completed years from `birth` to `at`; today stands in for an `at` that is no
// calendar day. -1 when the birth date is no calendar day or lies after `at`:
// an age is never negative.
inline int AgeAt(const ARBaseDate& birth, ARBaseDate at)
{
    if (!IsCalendarDate(birth))
        return -1;
    if (!IsCalendarDate(at))
        ConvertDate1(at);
    int age = at.year - birth.year;
    if (at.month < birth.month || (at.month == birth.month && at.day < birth.day))
        --age;
    return age < 0 ? -1 : age;
}
