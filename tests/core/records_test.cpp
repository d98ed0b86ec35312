#include "core/age.h"
#include "core/records.h"
#include "core/text.h"

#include <gtest/gtest.h>

namespace {

PatientData Patient(int id, std::u16string_view surname, std::u16string_view first)
{
    PatientData p;
    p.nPatientID = id;
    CopyArrayToBuff(p.szSurname, surname);
    CopyArrayToBuff(p.szFirstName, first);
    return p;
}

struct OrderCase {
    const char* why;
    PatientData a, b;
    bool aBeforeB;
};

} // namespace

TEST(PatientOrder, FoldsOnlyAsciiLettersThenFirstNameThenGreaterIdFirst)
{
    const OrderCase cases[] = {
        {"case folded surnames, greater id first", Patient(2, u"smith", u"Jan"), Patient(1, u"SMITH", u"Jan"), true},
        {"lower id is not before", Patient(1, u"SMITH", u"Jan"), Patient(2, u"smith", u"Jan"), false},
        {"prefix surname first", Patient(1, u"Nowak", u"Z"), Patient(2, u"Nowakowski", u"A"), true},
        {"first names not folded", Patient(1, u"Kos", u"Anna"), Patient(2, u"Kos", u"anna"), true},
        {"accented letters do not fold", Patient(1, u"émile", u"X"), Patient(2, u"Émile", u"X"), false},
        {"accented upper before lower by code unit", Patient(1, u"Émile", u"X"), Patient(2, u"émile", u"X"), true},
        {"surname decides before first name", Patient(1, u"Abc", u"Zed"), Patient(2, u"Abd", u"Al"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.aBeforeB) << c.why;
    }
    const PatientData same = Patient(5, u"X", u"Y");
    EXPECT_FALSE(same < same);
}

TEST(Records, NewRecordsAndIdentity)
{
    const ExamData e;
    EXPECT_EQ(e.nExamID, -1);
    EXPECT_EQ(e.nPatientID, -1);
    EXPECT_EQ(e.nAnalysisPos, -1);
    EXPECT_EQ(e.nSamples, 0);
    const PatientData p;
    EXPECT_EQ(p.nPatientID, 0);
    EXPECT_EQ(p.bornDate, (ARBaseDate{0, 0, 0}));
    EXPECT_EQ(Patient(3, u"A", u"B"), Patient(3, u"C", u"D")); // equal by identifier
    ExamData a, b;
    a.nExamID = b.nExamID = 9;
    a.nExamLength = 100;
    EXPECT_EQ(a, b);
}

TEST(Records, TextOfCapacityFiftyHoldsFortyNineCharacters)
{
    PatientData p;
    const std::u16string fortyNine(49, u'x');
    CopyArrayToBuff(p.szSurname, fortyNine);
    EXPECT_EQ(BufferText(p.szSurname), fortyNine);
    CopyArrayToBuff(p.szSurname, fortyNine + u"yz");
    EXPECT_EQ(BufferText(p.szSurname), fortyNine);
    EXPECT_EQ(p.szSurname[49], 0);
    // A shorter text leaves no trace of the longer one.
    CopyArrayToBuff(p.szSurname, u"ab");
    EXPECT_EQ(p.szSurname[2], 0);
    EXPECT_EQ(p.szSurname[10], 0);

    ExamDescription d;
    CopyArrayToBuff(d.szDescription, u"note");
    d.ClearPrevData();
    EXPECT_TRUE(BufferText(d.szDescription).empty());
}

TEST(Age, CompletedYearsAtTheGivenDayNeverNegative)
{
    struct Case {
        ARBaseDate born, at;
        int age;
    } cases[] = {
        {{1953, 5, 8}, {2002, 11, 22}, 49},
        {{1953, 11, 23}, {2002, 11, 22}, 48},
        {{2000, 2, 29}, {2001, 2, 28}, 0},
        {{2000, 2, 29}, {2001, 3, 1}, 1},
        {{2030, 1, 1}, {2002, 11, 22}, -1}, // born after the day
        {{2002, 11, 23}, {2002, 11, 22}, -1},
        {{1953, 2, 30}, {2002, 11, 22}, -1}, // no calendar day
        {{1880, 1, 1}, {2002, 11, 22}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgeAt(c.born, c.at), c.age) << c.born.year << "-" << int(c.born.month) << "-" << int(c.born.day);
    // An acquisition day that is no date counts as today.
    ARBaseDate today;
    ConvertDate1(today);
    EXPECT_EQ(AgeAt({today.year - 10, 1, 1}, ARBaseDate{}), 10);
}
