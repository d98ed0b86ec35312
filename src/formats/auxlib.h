#pragma once
// Helper operations shared by the formats, the databases and the windows:
// code pages, examination file names, the lasting store list, clean-up of old
// PDF files and the length text. The signal helpers (Huffman decoding, lead
// names, derived leads) and the long-recording reader live beside the SCP-ECG
// code that they serve.

#include "core/records.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// --- Code pages -----------------------------------------------------------
// SCP-ECG and HES files carry 8-bit text in the code page of the interface
// language: ISO 8859-2 for Polish (1), ISO 8859-1 for every other language.
// A character the code page lacks becomes '?'.
std::string ConvertToChar(std::u16string_view text, int language);
// Writes at most outSize-1 bytes and a terminator; gives the bytes written.
std::size_t ConvertToChar(std::u16string_view text, int language, char* out, std::size_t outSize);
std::u16string ConvertToWChar(std::string_view text, int language);
// Statement texts of the engine come in Windows-1250; for Polish this turns
// them into ISO 8859-2 in place. Other languages leave the text alone.
void ConvertTo28592(char* text, std::size_t len, int language);

// A name for the file system (UTF-8, the platform's file-name encoding): every
// character kept except those no file name may hold. With kind Name, path
// separators are replaced too, so the result is one harmless name component.
enum class FileNameKind { Name, Path };
std::string ConvertNameToFileName(std::u16string_view name, int language, FileNameKind kind = FileNameKind::Name);

// --- Examination files ----------------------------------------------------
enum DBFileKind : int { kFileScp = 1, kFileDescription = 2, kFileLongRecording = 4, kFileScp2 = 5 };

// store root / "pat<patient>" / "ex<exam>" / the kind's file name. An empty
// path for an unknown kind or an identifier that is not positive, so nothing
// outside the store folder can be named.
std::filesystem::path SetDBFileName(int32_t patientId, int32_t examId, const std::filesystem::path& storeRoot,
                                    int kind);
std::filesystem::path PatientFolder(const std::filesystem::path& storeRoot, int32_t patientId);
std::filesystem::path ExamFolder(const std::filesystem::path& storeRoot, int32_t patientId, int32_t examId);

// --- Store list -----------------------------------------------------------
using StoreTable = std::array<StoreDescription, kStoreCount>;

// The store list is the file `file`; a relative name is taken in the working
// directory, which is the program folder.
inline const std::filesystem::path kStoreListFile = "stores.lst";

// Fills paths and names of the table (numbers and default marks stay) and
// gives the number of stores, at least 1 for the main store.
int ReadDBPaths(StoreTable& table, const std::filesystem::path& file = kStoreListFile);
// Writes the whole list through a temporary file; false when it could not.
bool SaveDBPaths(const StoreTable& table, const std::filesystem::path& file = kStoreListFile);

// --- Small helpers ----------------------------------------------------------
// Deletes the PDF files directly in the folder; gives how many went.
int DelOldPdfFiles(const std::filesystem::path& folder);

// "9.5 s", "10 s", "2 min 05 s", "1 h 02 min 05 s".
std::u16string CreateTimeLenStr(int32_t milliseconds);
