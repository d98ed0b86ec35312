#include "core/records.h"

#include <algorithm>
#include <cstring>

int32_t g_nCurrExamID = 0;
ExamData g_currExamData;
ExamData g_secondExamData;
int32_t g_nCurrPatientID = 0;

namespace {

int Length(const char16_t* s, int cap)
{
    int n = 0;
    while (n < cap && s[n] != 0)
        ++n;
    return n;
}

char16_t FoldAsciiLower(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

// -1, 0 or 1 over the common length, then the shorter text first.
template <bool Fold>
int Compare(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t ca = Fold ? FoldAsciiLower(a[i]) : a[i];
        const char16_t cb = Fold ? FoldAsciiLower(b[i]) : b[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::u16string_view Text(const char16_t* s) { return {s, std::size_t(Length(s, kPatientTextLen))}; }

} // namespace

bool PatientOrderLess(std::u16string_view surnameA, std::u16string_view firstNameA, int32_t idA,
                      std::u16string_view surnameB, std::u16string_view firstNameB, int32_t idB)
{
    if (int c = Compare<true>(surnameA, surnameB))
        return c < 0;
    if (int c = Compare<false>(firstNameA, firstNameB))
        return c < 0;
    return idA > idB;
}

bool PatientData::operator<(const PatientData& o) const
{
    return PatientOrderLess(Text(szSurname), Text(szFirstName), nPatientID, Text(o.szSurname), Text(o.szFirstName),
                            o.nPatientID);
}

void ExamDescription::ClearPrevData()
{
    std::memset(szText1, 0, sizeof szText1);
    std::memset(szText2, 0, sizeof szText2);
    std::memset(szDescription, 0, sizeof szDescription);
}
