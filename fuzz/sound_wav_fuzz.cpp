// The WAV reader on hostile bytes: refuse or decode, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WavFormat format;
    std::vector<int16_t> pcm;
    const char* reason;
    if (DecodeWav(data, size, &format, &pcm, &reason)) {
        if (pcm.size() % 2 != 0) __builtin_trap();
    }
    return 0;
}
