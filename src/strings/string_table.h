#pragma once
// The user-interface texts of the four languages. Every window takes its
// captions from the current table by identifier; windows never read a
// language table directly.

#include <cstdint>
#include <string_view>

struct STRING_TABLE {
    int32_t nId;
    const char16_t* pszText;
};

// Identifiers below kFirstAddedStringId are the program's historical texts;
// later texts take slots from there on (empty slots are not shown).
constexpr int kFirstAddedStringId = 328;
constexpr int kStringCount = 700;

// Language codes of the "language" setting.
enum : int { kLangEnglish = 0, kLangPolish = 1, kLangFrench = 2, kLangItalian = 3 };

extern const STRING_TABLE kStringTableEn[kStringCount];
extern const STRING_TABLE kStringTablePl[kStringCount];
extern const STRING_TABLE kStringTableFr[kStringCount];
extern const STRING_TABLE kStringTableIt[kStringCount];

extern STRING_TABLE g_CurrStringTable[kStringCount];

// The constant table of a language code; English for any unknown code.
const STRING_TABLE* LanguageTable(int language);

// Copies the language's table into g_CurrStringTable. A slot that a
// translation leaves empty takes the English text.
void SelectStringTable(int language);

// The decimal separator numbers take in a language's texts: '.' in English,
// ',' in Polish, French and Italian.
char16_t DecimalSeparator(int language);

// Text of the current table; empty for an identifier outside the table.
std::u16string_view Str(int id);

// Names for identifiers the code refers to, beside the bare numbers (which
// keep working everywhere); the number is the table's identifier.
enum class StringId : int {
    AnalysisTooManySpikes = 131,
    AnalysisTooFewComplexes = 132,
    AnalysisMainsNoise = 133,
    AnalysisQrsTyping = 138,
    AnalysisNoPatientAge = 143,
    AnalysisUnknownError = 144,
    AnalysisErrorPrefix = 145,
    AnalysisTooShort = 237,
    ErrorNumber = 340,
    ErrorNumberLower = 341,
    DBErrorNumber = 342,
    DBReopenExamination = 343,
    DBStoreTableFull = 344,
    DBPatientFileNotSaved = 345,
    DBExamFileNotSaved = 346,
    DBDescriptionNotSaved = 347,
    DBStoreBusy = 348,
    DBStoreNotWritable = 349,
    DBDamagedFileKept = 350,
    DBDamagedFileNotKept = 351,
    DBFolderNotCreated = 352,
    DBNoStoreFolder = 353,
    DBSignalNotWritten = 354,
    DBExamFilesNotCopied = 355,
    DBStoreListNotSaved = 356,
    DBIdentifiersExhausted = 357,
    ComparisonImpossible = 358,
    ChoosePatientAndExam = 359,
    ChooseExamination = 360,
    ExamListError = 361,
    DataBaseErrorNumber = 362,
    FileNotWritten = 363,
    FilterSettingError = 364,
    InvalidComNumber = 365,
    PrintError68383 = 366,
    PrinterNotStarted = 367,
    PdfOpenError = 368,
    StoreListUnreadable = 369,
    ToolAnalysisNotSaved = 370,
    ToolRawCounts = 371,
    ToolFolderNotCreated = 372,
    ToolNoTemporaryStore = 373,
    ToolRecordingNotStarted = 374,
    ToolRecordingNotWritten = 375,
    ToolPagesNotWritten = 376,
    DeviceNoPortChosen = 377,
    DeviceNoSerialPorts = 378,
    DeviceConnectionLost = 379,
    ToolFirstSamplesFit = 635,
    ToolScpHoldsAtMost = 636,
    ToolNotReceivedWithin = 637,
    ToolNoReport = 638,
    ToolCannotRead = 639,
    ToolNotReadableScp = 640,
    ToolNotReadableHes = 641,
    ToolCannotBeOpened = 642,
    ToolNoRhythmData = 643,
    ToolNotAnExamination = 644,
    ToolCannotBeWritten = 645,
    ToolHoldsNoSamples = 646,
    ToolNotReadableWfdb = 647,
    ToolNoSuchFile = 648,
    ToolCannotBeStarted = 649,
    ToolNotReadableScpExam = 650,
    ToolOnlyScpTakesAnalysis = 651,
    DeviceFileNotWritten = 655,
    DeviceBlockDamaged = 656,
    DeviceProgramClosing = 657,
    DeviceRecorderStopped = 658,
    MailSendError = 660,
    PasswordNotSaved = 661,
    ToolNoSamplesFrom = 652,
    ToolLeadsMissing = 653,
    ToolNoWorkFolder = 654,
    ToolDriverStopped = 659,
    ToolNotRegularFile = 662,
    ToolAnalysisMemory = 663,
    ToolNoAnalysisTables = 664,
    ToolNoSignalToAnalyse = 665,
    ToolTooShortFrom = 666,
    ToolInputNotWritten = 667,
    ToolNotAnalysed = 668,
};
inline std::u16string_view Str(StringId id) { return Str(static_cast<int>(id)); }
