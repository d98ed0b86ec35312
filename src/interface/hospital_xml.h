#pragma once
// The hospital system's files: "Patient.xml", which names the patient an
// examination is ordered for, and "cardiaque.xml", which hands back the main
// measurements and the interpretation. Reading keeps the line-by-line
// leniency hospital systems rely on; writing escapes every text and replaces
// files whole.

#include "core/records.h"
#include "formats/ecg_record.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// Why a "Patient.xml" was not taken.
enum class PatientXmlStatus {
    Ok,
    Missing,   // cannot be opened
    TooLarge,  // more than kPatientXmlMaxBytes
    Encoding,  // neither a byte-order mark, a known declared encoding nor UTF-8
    NoPatient, // no patient element with a value: not a patient file
    BadName,   // a name or the number holds characters no file name may hold
};

// A patient file is a few hundred bytes; anything above this is not one.
constexpr std::size_t kPatientXmlMaxBytes = 1 << 20;
// Only the first lines of the file are looked at.
constexpr int kPatientXmlMaxLines = 100;

// The file's text: a byte-order mark (UTF-8, UTF-16 LE/BE) decides, else the
// encoding the XML declaration names (UTF-8, ISO-8859-1, ISO-8859-2,
// windows-1250), else UTF-8. False when the bytes are not valid in it.
bool DecodePatientXml(std::string_view bytes, std::u16string& text);

// Fills the fields the lines name into `patient` (others stay): idpatient,
// datedenaissance, nom, prenom, sexe, taille, poids, each also with a
// capital first letter. Gives how many elements were found with a value.
int ParsePatientXmlLines(std::u16string_view text, PatientData& patient);

// Reads the file into `patient` only when the whole file is acceptable;
// otherwise `patient` is left as it was.
PatientXmlStatus ReadPatientXml(const std::filesystem::path& file, PatientData& patient);

// True when the text may be part of a file name on every platform we serve.
bool IsFileNameSafe(std::u16string_view text);

// Text for an XML element: & < > " ' as entities and characters XML cannot
// carry (control characters other than tab) as blanks. Bytes from 0x80 up
// pass unchanged, so the function serves UTF-8 and 8-bit text alike.
std::string XmlEscape(std::string_view text);

// Encodings of "cardiaque.xml".
enum CardiaqueEncoding : int { kXmlLatin1 = 0, kXmlUtf16 = 1, kXmlUtf8 = 2 };

// The bytes of "cardiaque.xml" for the record's first QRS type and, with
// nAna 1, its statements as the record holds them (the doctor's saved
// interpretation, or the analysis just made), read in the code page the
// record declares (`language`, the interface's, when it declares none), as the
// PDF report beside it prints them. An unknown encoding counts as kXmlLatin1.
// The record is not changed.
std::string BuildCardiaqueXml(int nAna, const ecg_scp_data& record, int encoding, int language);

// A file name inside the folder: false when the name is empty, "." or "..",
// holds a separator, or would otherwise name something outside the folder.
bool PathInFolder(const std::filesystem::path& folder, std::u16string_view name, std::filesystem::path& out);

// A file name the file system takes: the part before the last "." cut (at a
// whole character) until the name is at most maxBytes in UTF-8.
std::u16string FitFileName(std::u16string_view name, std::size_t maxBytes = 240);

// Makes `target` appear whole: `write` fills a temporary, hidden file in the
// same folder, which is then flushed and renamed over `target`. A poller
// never sees part of the file. False (and no trace left) when any step fails.
template <class Writer>
bool PublishFile(const std::filesystem::path& target, Writer&& write);
bool PublishTemporary(const std::filesystem::path& temp, const std::filesystem::path& target);
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);

template <class Writer>
bool PublishFile(const std::filesystem::path& target, Writer&& write)
{
    const std::filesystem::path temp = TemporaryNameFor(target);
    if (!write(temp)) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        return false;
    }
    return PublishTemporary(temp, target);
}
