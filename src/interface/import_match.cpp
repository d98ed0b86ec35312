#include "interface/import_match.h"

#include "core/text.h"

bool ImportedPatientMatches(const PatientData& imported, const PatientData& stored)
{
    if (BufferText(imported.szFirstName) != BufferText(stored.szFirstName) ||
        BufferText(imported.szSurname) != BufferText(stored.szSurname))
        return false;
    const ARBaseDate& a = imported.bornDate;
    const ARBaseDate& b = stored.bornDate;
    // A part of the date counts only when it is plausible on both sides.
    const bool yearsComparable = a.year >= 1800 && a.year <= 2200 && b.year >= 1880 && b.year <= 2200;
    if (yearsComparable && a.year != b.year)
        return false;
    const auto monthOk = [](int m) { return m >= 1 && m <= 12; };
    if (monthOk(a.month) && monthOk(b.month) && a.month != b.month)
        return false;
    const auto dayOk = [](int d) { return d >= 1 && d <= 31; };
    if (dayOk(a.day) && dayOk(b.day) && a.day != b.day)
        return false;
    return true;
}
