#pragma once
// The usage lines of `ecgtool pdf`, shared by the Qt-free ecgtool (which
// lists every command) and the PDF program it hands the command to.

inline constexpr const char* kPdfCommandUsage =
    "usage: ecgtool pdf FILE OUT.pdf [options]   (FILE: SCP-ECG, HES or WFDB)\n"
    "  --landscape | --portrait     orientation (landscape)\n"
    "  --speed MM_S                 2.5, 5, 10, 25, 50 or 100 mm/s (25)\n"
    "  --gain MM_MV                 5, 10, 20, 40 or 50 mm/mV (10)\n"
    "  --leads N                    leads per page: 1, 3, 6 or 12 (12)\n"
    "  --manual I,II,V5             these leads instead of automatic groups\n"
    "  --columns N                  1 or 2 (two: landscape, 12 leads per page)\n"
    "  --lead-ii-strip              lead II rhythm strip under two columns\n"
    "  --pages N                    number of page windows (1)\n"
    "  --start MS                   first page starts MS into the examination\n"
    "  --grid coloured|bw|none      millimetre grid (coloured)\n"
    "  --grid-lines                 millimetre lines instead of points\n"
    "  --report                     add the analysis report of the file\n"
    "  --no-short-analysis          no analysis line on the signal pages\n";
