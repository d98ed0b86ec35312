#pragma once
// `ecgtool receive --port DEVICE --out FOLDER [--count N] [--timeout S]`:
// downloads stored examinations from a recorder into SCP-ECG files through
// the program's own download link, one line per file. 0 when every transfer
// succeeded, 1 when one failed or the port cannot be opened, 2 wrong use.

int RunReceiveCommand(int argc, char** argv);
const char* ReceiveCommandUsage();
