// Our own reader for RIFF/WAVE files: PCM 8/16-bit, mono or stereo, any rate, converted
// once at load to the mixer's 44100 Hz stereo signed 16-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t WAV_MAX_FILE_SIZE = 64u << 20;
constexpr uint32_t WAV_MAX_RATE = 1000000;
constexpr uint64_t WAV_MAX_CONVERTED_FRAMES = 10ull * 60 * 44100;  // ten minutes

struct WavFormat {
    int32_t channels;       // 1 or 2
    int32_t bitsPerSample;  // 8 or 16
    uint32_t rate;          // frames a second in the file
    uint32_t frames;        // whole frames in the data chunk
};

// 1 and the converted interleaved stereo samples in *out; else 0 with *reason set.
// Every chunk is checked before a sample is read.
int32_t DecodeWav(const uint8_t* data, size_t size, WavFormat* format, std::vector<int16_t>* out,
                  const char** reason);

// Linear interpolation from `rate` to 44100 Hz; `in` holds `frames` stereo frames.
void ResampleStereo(const int16_t* in, uint32_t frames, uint32_t rate, std::vector<int16_t>* out);
