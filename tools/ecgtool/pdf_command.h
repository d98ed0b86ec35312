#pragma once
// `ecgtool pdf FILE OUT.pdf [options]`: the page composer without a window,
// for batch printing and for tests. argv[0] is "pdf".

// 0 written, 1 bad command line, 2 the PDF could not be written, 3 the ECG
// file could not be read.
int RunPdfCommand(int argc, char** argv);

// The usage lines of the command.
const char* PdfCommandUsage();
