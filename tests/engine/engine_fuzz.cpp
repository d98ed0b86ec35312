// Fuzz entry of the engine: any bytes become a header, a pacemaker list and
// samples, and the analysis must end with a known code and a sound output.
// With Clang and -DLUMBRIX_FUZZ=ON this is a libFuzzer target
// (engine_fuzz); otherwise engine_tests replays seeds and the corpus folder
// tests/engine/fuzz_corpus through the same function.

#include "engine_fuzz.h"

#include "engine/engine.h"
#include "engine/measurement_vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

int FuzzEngineOnce(const uint8_t* data, size_t size) {
    hes::AnalysisBuffers buf;
    std::size_t at = 0;
    auto take = [&](void* dst, std::size_t n) {
        std::size_t k = std::min(n, size - at);
        if (k) std::memcpy(dst, data + at, k);
        at += k;
    };
    // Age and sex first, so that most inputs get past the age check.
    take(buf.In.pEcgHeader + hes::kHeaderAgeAt, 4);
    take(buf.In.pPaceInfo, 2 * hes::kPaceWords);
    // The rest fills the samples, repeated to the full 10 s.
    std::size_t rest = size - at;
    auto* samples = reinterpret_cast<unsigned char*>(buf.In.pEcgSamples);
    if (rest > 0)
        for (std::size_t i = 0; i < hes::kSampleBytes; ++i) samples[i] = data[at + i % rest];
    int code = hes::AnalyseEcg(buf.In, buf.Out);
    static const int known[] = {0, 1, 100, 110, 120, 300, 310, 400, 500, 600, 650, 700, 1000};
    if (std::find(std::begin(known), std::end(known), code) == std::end(known)) std::abort();
    if (code == 0) {
        const int16_t* v = buf.Out.pMeasVector;
        const int16_t* fid = v + hes::BlockPosition(v, hes::vec::kBlockFiducials);
        if (fid[hes::vec::kFiQrsOn] < 0 || fid[hes::vec::kFiQrsOff] <= fid[hes::vec::kFiQrsOn]) std::abort();
        if (fid[hes::vec::kFiQrsOff] >= hes::kRepSamples) std::abort();
    }
    return code;
}

#ifdef ENGINE_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngineOnce(data, size);
    return 0;
}
#endif
