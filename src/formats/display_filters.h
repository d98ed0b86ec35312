#pragma once
// The display filters moved to dsp; this header keeps the old include working.
#include "dsp/display_filters.h"
