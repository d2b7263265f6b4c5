// Any "score.dat": the five entries it covers whole are read, the others keep their values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_workdir.h"
#include "title/scores.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterFuzzWorkdir();
    WriteFuzzFile("score.dat", data, size);
    for (int32_t i = 0; i < HISCORE_COUNT; i++) g_hiScores[i] = 0x5A5A5A5A;
    LoadScores();
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        int32_t expected = 0x5A5A5A5A;
        if (static_cast<size_t>(i) * 4 + 4 <= size) std::memcpy(&expected, data + i * 4, 4);
        if (g_hiScores[i] != expected) std::abort();
    }
    return 0;
}
