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
int Compare(const char16_t* a, const char16_t* b, int cap)
{
    const int la = Length(a, cap), lb = Length(b, cap);
    const int n = std::min(la, lb);
    for (int i = 0; i < n; ++i) {
        const char16_t ca = Fold ? FoldAsciiLower(a[i]) : a[i];
        const char16_t cb = Fold ? FoldAsciiLower(b[i]) : b[i];
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

} // namespace

bool PatientData::operator<(const PatientData& o) const
{
    if (int c = Compare<true>(szSurname, o.szSurname, kPatientTextLen))
        return c < 0;
    if (int c = Compare<false>(szFirstName, o.szFirstName, kPatientTextLen))
        return c < 0;
    return nPatientID > o.nPatientID;
}

void ExamDescription::ClearPrevData()
{
    std::memset(szText1, 0, sizeof szText1);
    std::memset(szText2, 0, sizeof szText2);
    std::memset(szDescription, 0, sizeof szDescription);
}
