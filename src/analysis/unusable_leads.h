#pragma once
// The recorded leads that carry no usable signal (flat, disconnected or
// saturated), as the review window and the printed pages mark them.

#include "formats/ecg_record.h"

#include <vector>

// The leads of slots 0-11 of a record group in slot order; none for an
// unknown amplitude scale (nanovolts per count <= 0).
std::vector<const sig_single_lead*> UnusableLeads(const sig_lead_group* group, int nanovoltsPerCount);
