#pragma once
#include <cstddef>
#include <cstdint>

// One fuzz input through the engine; aborts on an unknown result code or an
// impossible success, returns the result code otherwise.
int FuzzEngineOnce(const uint8_t* data, size_t size);
