#pragma once
// The usage lines of `ecgtool receive`, shared by the Qt-free ecgtool (which
// lists every command) and the program it hands the command to.

inline constexpr const char* kReceiveCommandUsage =
    "       ecgtool receive --port DEVICE --out FOLDER [--count N] [--timeout S]\n"
    "                 download N (1) stored examinations, waiting up to S (60) s for each\n";
