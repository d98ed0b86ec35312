#pragma once
// Which patients of a store may be the patient of an imported examination:
// the same first and last name, and the same birth date wherever both dates
// are plausible.

#include "core/records.h"

bool ImportedPatientMatches(const PatientData& imported, const PatientData& stored);
