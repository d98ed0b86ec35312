// ecgtool-pdf: `ecgtool pdf` in a program of its own, so that the other
// commands start without Qt. ecgtool hands its whole command line over;
// argv[1] is "pdf".

#include "pdf_command.h"

int main(int argc, char** argv) { return argc < 2 ? 1 : RunPdfCommand(argc - 1, argv + 1); }
