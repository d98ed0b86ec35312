// "Patient.xml" in, "cardiaque.xml" out, as the hospital systems see them.

#include "core/text.h"
#include "interface/hospital_xml.h"
#include "strings/string_table.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::u16string Field(const char16_t* buf, std::size_t n = kPatientTextLen) { return std::u16string(BufferText(buf, n)); }

PatientData Parse(const std::u16string& text)
{
    PatientData p;
    ParsePatientXmlLines(text, p);
    return p;
}

void WriteBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Utf16(const std::u16string& s, bool bigEndian)
{
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : s) {
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

ecg_scp_data AnalysedRecord()
{
    ecg_scp_data r;
    r.globalMeas.nRR = 838;
    r.globalMeas.nQTc = 468;
    qrsMeasurement q;
    q.nPOn = 178;
    q.nPOff = 292;
    q.nQRSOn = 326;
    q.nQRSOff = 450;
    q.nPR = 148;
    q.nQT = 428;
    q.nPAxis = 14;
    q.nQRSAxis = -67;
    q.nTAxis = 84;
    r.globalMeas.qrsList = {q};
    r.globalMeas.nQrsTypes = 1;
    for (const char* text : {"Sinus rhythm", "Left axis deviation <-30 & \"QRS\" 'wide'"}) {
        statement_field s(200);
        s.SetText(text);
        r.diagnosis.statements.push_back(s);
    }
    r.diagnosis.nStatements = 2;
    return r;
}

} // namespace

TEST(PatientXml, LineRulesOfTheHospitalSystems)
{
    // "Nom" with a capital, "nom" and "prenom" on one line, a poids with a decimal comma.
    PatientData p = Parse(u"<Patient>\r\n<Nom>DUPONT</Nom>\r\n<idpatient>A17</idpatient>\r\n"
                          u"<datedenaissance>19530508</datedenaissance><sexe>1</sexe>\r\n"
                          u"<taille>175</taille><poids>72,5 kg</poids>\r\n</Patient>\r\n");
    EXPECT_EQ(Field(p.szSurname), u"DUPONT");
    EXPECT_EQ(Field(p.szPatientNumber), u"A17");
    EXPECT_EQ(p.bornDate.year, 1953);
    EXPECT_EQ(p.bornDate.month, 5);
    EXPECT_EQ(p.bornDate.day, 8);
    EXPECT_EQ(p.nSex, 1);
    EXPECT_EQ(p.nHeight, 175);
    EXPECT_EQ(p.nWeight, 72);

    p = Parse(u"<nom>Nowak</nom><prenom>Zażółć &amp; Gęślą</prenom>");
    EXPECT_EQ(Field(p.szSurname), u"Nowak");
    EXPECT_EQ(Field(p.szFirstName), u"Zażółć & Gęślą");

    // Values that are not numbers leave their fields; sexe 2 is "not given".
    PatientData q;
    q.nWeight = 80;
    q.nHeight = 160;
    q.bornDate.year = 1970;
    ParsePatientXmlLines(u"<poids>abc</poids><taille>1,70</taille><datedenaissance>1953</datedenaissance><sexe>2</sexe>",
                         q);
    EXPECT_EQ(q.nWeight, 80);
    EXPECT_EQ(q.nHeight, 160);
    EXPECT_EQ(q.bornDate.year, 1970);
    EXPECT_EQ(q.nSex, 0);

    // Names are cut to 49 characters; only the first 100 lines count.
    p = Parse(u"<nom>" + std::u16string(80, u'x') + u"</nom>");
    EXPECT_EQ(Field(p.szSurname).size(), 49u);
    std::u16string many;
    for (int i = 0; i < 150; ++i)
        many += i == 120 ? u"<nom>Late</nom>\n" : u"<x/>\n";
    EXPECT_EQ(Field(Parse(many).szSurname), u"");
    EXPECT_EQ(Field(Parse(u"\n\n<nom>Early</nom>\n").szSurname), u"Early");
}

TEST(PatientXml, EncodingsByMarkOrDeclaration)
{
    const std::u16string name = u"Lefèvre-Żółkiewska";
    const std::u16string text = u"<?xml version=\"1.0\"?>\r\n<nom>" + name + u"</nom>\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"UTF-8", ToUtf8(text)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + ToUtf8(text)},
        {"UTF-16 LE", Utf16(text, false)},
        {"UTF-16 BE", Utf16(text, true)},
    };
    for (const Case& c : cases) {
        std::u16string decoded;
        ASSERT_TRUE(DecodePatientXml(c.bytes, decoded)) << c.what;
        EXPECT_EQ(Field(Parse(decoded).szSurname), name) << c.what;
    }
    std::u16string decoded;
    ASSERT_TRUE(DecodePatientXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<nom>Lef\xE8vre</nom>", decoded));
    EXPECT_EQ(Field(Parse(decoded).szSurname), u"Lefèvre");
    ASSERT_TRUE(DecodePatientXml("<?xml version='1.0' encoding='windows-1250'?>\n<nom>\xAF\xF3\xB3w</nom>", decoded));
    EXPECT_EQ(Field(Parse(decoded).szSurname), u"Żółw");

    // Latin-1 bytes that claim nothing, UTF-16 without a mark, an unknown encoding.
    EXPECT_FALSE(DecodePatientXml("<nom>Lef\xE8vre</nom>", decoded));
    EXPECT_FALSE(DecodePatientXml(std::string("<\0n\0o\0m\0>\0", 10), decoded));
    EXPECT_FALSE(DecodePatientXml("<?xml version=\"1.0\" encoding=\"EBCDIC-US\"?><nom>X</nom>", decoded));
}

TEST(PatientXml, RefusedFilesChangeNothing)
{
    TempDir dir;
    const fs::path file = dir / "Patient.xml";
    PatientData kept;
    CopyArrayToBuff(kept.szSurname, u"Before");
    kept.nWeight = 61;
    struct Case {
        const char* what;
        std::string bytes;
        PatientXmlStatus expected;
    } cases[] = {
        {"huge", "<nom>X</nom>\n" + std::string(kPatientXmlMaxBytes, ' '), PatientXmlStatus::TooLarge},
        {"Latin-1 undeclared", "<nom>Lef\xE8vre</nom><poids>70</poids>", PatientXmlStatus::Encoding},
        {"not a patient file", "garbage <html><body>hello</body></html>", PatientXmlStatus::NoPatient},
        {"only a weight", "<poids>70</poids>", PatientXmlStatus::NoPatient},
        {"path in the surname", "<nom>../../etc/passwd</nom><poids>70</poids>", PatientXmlStatus::BadName},
        {"separator in the number", "<idpatient>12\\34</idpatient><nom>A</nom>", PatientXmlStatus::BadName},
        {"control character", "<nom>A\x01" "B</nom>", PatientXmlStatus::BadName},
        {"escaped angle bracket", "<nom>A&lt;B</nom>", PatientXmlStatus::BadName},
    };
    for (const Case& c : cases) {
        WriteBytes(file, c.bytes);
        PatientData p = kept;
        EXPECT_EQ(ReadPatientXml(file, p), c.expected) << c.what;
        EXPECT_EQ(Field(p.szSurname), u"Before") << c.what;
        EXPECT_EQ(p.nWeight, 61) << c.what;
    }
    PatientData p = kept;
    EXPECT_EQ(ReadPatientXml(dir / "none.xml", p), PatientXmlStatus::Missing);
    WriteBytes(file, "<nom>O'Brien</nom><prenom>Anne-Marie</prenom>");
    EXPECT_EQ(ReadPatientXml(file, p), PatientXmlStatus::Ok);
    EXPECT_EQ(Field(p.szSurname), u"O'Brien");
}

TEST(CardiaqueXml, WithoutAnalysisTheFreshValues)
{
    const std::string xml = BuildCardiaqueXml(0, AnalysedRecord(), kXmlUtf8, 0);
    EXPECT_EQ(xml, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cardiaque>\r\n<Type>ECG Repos</Type>\r\n"
                   "<fr>0</fr>\r\n<rr>-1</rr>\r\n<p>0</p>\r\n<pr>0</pr>\r\n<qrs>0</qrs>\r\n<qt>0</qt>\r\n"
                   "<qtc>0</qtc>\r\n<axe_p>0</axe_p>\r\n<axe_qrs>0</axe_qrs>\r\n<axe_t>0</axe_t>\r\n"
                   "<electrocardiogramme>Interpretation\r\n</electrocardiogramme>\r\n</cardiaque>\r\n");
}

TEST(CardiaqueXml, ValuesStatementsAndTheThreeEncodings)
{
    ecg_scp_data r = AnalysedRecord();
    const std::string utf8 = BuildCardiaqueXml(1, r, kXmlUtf8, 0);
    EXPECT_NE(utf8.find("<fr>71</fr>\r\n<rr>838</rr>\r\n<p>114</p>\r\n<pr>148</pr>\r\n<qrs>124</qrs>\r\n"
                        "<qt>428</qt>\r\n<qtc>468</qtc>\r\n<axe_p>14</axe_p>\r\n<axe_qrs>-67</axe_qrs>\r\n"
                        "<axe_t>84</axe_t>\r\n"),
              std::string::npos)
        << utf8;
    EXPECT_NE(utf8.find("Left axis deviation &lt;-30 &amp; &quot;QRS&quot; &apos;wide&apos;\r\n"), std::string::npos);
    // A negative PR gives QRS onset minus P onset; a QT of 29999 gives 0.
    r.globalMeas.qrsList[0].nPR = -1;
    r.globalMeas.qrsList[0].nQT = kMeasNotComputed;
    const std::string other = BuildCardiaqueXml(1, r, kXmlUtf8, 0);
    EXPECT_NE(other.find("<pr>148</pr>"), std::string::npos);
    EXPECT_NE(other.find("<qt>0</qt>"), std::string::npos);

    // French statement bytes (ISO 8859-1): kept as stored in encoding 0, as
    // UTF-8 and UTF-16 LE without mark in the others.
    r = AnalysedRecord();
    r.diagnosis.statements[0].SetText("Rythme sinusal r\xE9gulier");
    const std::string latin = BuildCardiaqueXml(1, r, kXmlLatin1, 2);
    EXPECT_EQ(latin.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n", 0), 0u);
    EXPECT_NE(latin.find("r\xE9gulier\r\n"), std::string::npos);
    EXPECT_NE(BuildCardiaqueXml(1, r, kXmlUtf8, 2).find("r\xC3\xA9gulier\r\n"), std::string::npos);
    const std::string utf16 = BuildCardiaqueXml(1, r, kXmlUtf16, 2);
    EXPECT_EQ(utf16.substr(0, 4), std::string("<\0?\0", 4));
    EXPECT_EQ(utf16.substr(utf16.size() - 4), std::string("\r\0\n\0", 4));
    EXPECT_NE(utf16.find(std::string("r\0\xE9\0g\0", 6)), std::string::npos);
    EXPECT_EQ(BuildCardiaqueXml(1, r, 7, 2), latin) << "an unknown encoding is taken as 0";

    // The statements are read in the record's code page: ISO 8859-2 under
    // Polish ("ga\xB3\xB1\xBC" is "ga\u0142\u0105\u017A"), and a record that
    // declares French keeps its French letters under the Polish interface.
    r.diagnosis.statements[0].SetText("Blok prawej ga\xB3\xEAzi p\xEA" "czka, ga\xB3\xB1\xBC");
    EXPECT_NE(BuildCardiaqueXml(1, r, kXmlUtf8, kLangPolish)
                  .find("ga\xC5\x82\xC4\x99zi p\xC4\x99" "czka, ga\xC5\x82\xC4\x85\xC5\xBA\r\n"),
              std::string::npos);
    r.diagnosis.statements[0].SetText("Tachycardie sinusale l\xE9g\xE8re");
    r.nTextLanguage = kLangFrench;
    EXPECT_NE(BuildCardiaqueXml(1, r, kXmlUtf8, kLangPolish).find("l\xC3\xA9g\xC3\xA8re\r\n"), std::string::npos);

    if (!HaveXmllint())
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    TempDir dir;
    for (int enc : {kXmlLatin1, kXmlUtf16, kXmlUtf8}) {
        const fs::path file = dir / ("c" + std::to_string(enc) + ".xml");
        WriteBytes(file, BuildCardiaqueXml(1, AnalysedRecord(), enc, 0));
        EXPECT_EQ(Shell("xmllint --noout '" + file.string() + "' 2>&1"), "") << enc;
        EXPECT_EQ(Shell("xmllint --xpath 'string(/cardiaque/axe_qrs)' '" + file.string() + "'"), "-67\n") << enc;
        const std::string interp = Shell("xmllint --xpath 'string(/cardiaque/electrocardiogramme)' '" + file.string() + "'");
        EXPECT_NE(interp.find("<-30 & \"QRS\" 'wide'"), std::string::npos) << interp;
    }
}

TEST(HospitalOutput, FilesAppearWholeInsideTheFolder)
{
    TempDir dir;
    fs::path target;
    EXPECT_FALSE(PathInFolder(dir.path(), u"../x.pdf", target));
    EXPECT_FALSE(PathInFolder(dir.path(), u"..", target));
    EXPECT_FALSE(PathInFolder(dir.path(), u"a/b.pdf", target));
    EXPECT_FALSE(PathInFolder(dir.path(), u"", target));
    // Long multi-byte names are cut before the extension to fit a file name.
    const std::u16string longName = std::u16string(100, u'Ż') + u"漢字漢字" + u"20240305.pdf";
    const std::u16string fitted = FitFileName(longName);
    EXPECT_LE(ToUtf8(fitted).size(), 240u);
    EXPECT_EQ(fitted.substr(fitted.size() - 4), u".pdf");
    EXPECT_EQ(fitted.substr(0, 10), std::u16string(10, u'Ż'));
    EXPECT_EQ(FitFileName(u"123ABC20110305.pdf"), u"123ABC20110305.pdf");

    ASSERT_TRUE(PathInFolder(dir.path(), u"cardiaque.xml", target));
    EXPECT_EQ(target, dir / "cardiaque.xml");

    fs::path seenTemp;
    ASSERT_TRUE(PublishFile(target, [&](const fs::path& temp) {
        seenTemp = temp;
        EXPECT_EQ(temp.parent_path(), dir.path());
        EXPECT_EQ(temp.filename().string()[0], '.');
        EXPECT_FALSE(fs::exists(target)) << "the target appears only at the rename";
        std::ofstream(temp, std::ios::binary) << "whole";
        return true;
    }));
    EXPECT_FALSE(fs::exists(seenTemp));
    std::ifstream in(target);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "whole");

    // A failed writer leaves the old file and no temporary behind.
    EXPECT_FALSE(PublishFile(target, [&](const fs::path& temp) {
        std::ofstream(temp) << "half";
        return false;
    }));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
