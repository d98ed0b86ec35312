#pragma once
// The usage lines of the recorder commands (`receive`, `record`), shared by
// the Qt-free ecgtool (which lists every command) and ecgtool-recorder, the
// program it hands them to.

inline constexpr const char* kReceiveCommandUsage =
    "       ecgtool receive --port DEVICE --out FOLDER [--count N] [--timeout S]\n"
    "                 download N (1) stored examinations, waiting up to S (60) s for each\n";

inline constexpr const char* kRecordCommandUsage =
    "       ecgtool record --port DEVICE|bt:ADDRESS --seconds S [--manual] OUT.scp|OUT.hes\n"
    "                 records S s of the live signal (10 s into .scp: an automatic recording)\n";
