#pragma once
// What the fuzzers and the corpus replay run on one input.
#include <cstddef>
#include <cstdint>

// The SCP-ECG reader, the tool's decoder and a write of what was read.
int FuzzScpReader(const uint8_t* data, std::size_t size);
// A HES file: open, a few windows with filters on and off.
int FuzzHesReader(const uint8_t* data, std::size_t size);
// A WFDB header: parsed, then read with its signal files from a private
// folder that holds a small "r.dat", a FIFO "fifo.dat" and a folder
// "folder.dat" (special files must be refused at once, never waited on).
int FuzzWfdbHeader(const uint8_t* data, std::size_t size);
