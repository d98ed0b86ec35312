// libFuzzer target: FuzzExamFile (see fuzz_targets.h).
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzExamFile(data, size);
    return 0;
}
