#pragma once
// `ecgtool pdf FILE OUT.pdf [options]`: the page composer without a window,
// for batch printing and for tests. argv[0] is "pdf".

#include <filesystem>

// 0 written, 1 bad command line, 2 the PDF could not be written, 3 the ECG
// file (SCP-ECG, HES or WFDB) could not be read or the report asked for
// could not be made. With --report, a file without an analysis of its own is
// analysed first (tables from `programFolder`, empty: the folder of the
// running program); when that fails, no PDF is written.
int RunPdfCommand(int argc, char** argv, const std::filesystem::path& programFolder = {});

// The usage lines of the command.
const char* PdfCommandUsage();
