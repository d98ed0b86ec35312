#pragma once
// `ecgtool record --port DEVICE --seconds S [--manual] OUT.scp|OUT.hes`: one
// live recording through the program's own live link and recording writer.
// 0 when the whole recording was stored; 1 when the port cannot be opened,
// the recorder does not answer or the link broke (what arrived is kept);
// 2 wrong use.

int RunRecordCommand(int argc, char** argv);
const char* RecordCommandUsage();
