// libFuzzer entry points (built with clang and LUMBRIX_FUZZ=ON).
#include "fuzz_targets.h"

#if defined(LUMBRIX_FUZZ_HES)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { return FuzzHesReader(data, size); }
#elif defined(LUMBRIX_FUZZ_WFDB)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { return FuzzWfdbHeader(data, size); }
#else
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { return FuzzScpReader(data, size); }
#endif
