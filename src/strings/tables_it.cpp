#include "strings/string_table.h"
const STRING_TABLE kStringTableIt[kStringCount] = {};
