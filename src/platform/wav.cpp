// RIFF/WAVE decoding. A file is read chunk by chunk and every size is checked against
// what the file holds before any sample is touched.
#include "platform/wav.h"

#include <cstring>

namespace {

constexpr uint32_t OUTPUT_RATE = 44100;
constexpr uint16_t FORMAT_PCM = 1;
constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
// The tail every WAVE_FORMAT_EXTENSIBLE sub-format GUID shares after its leading tag.
const uint8_t GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built byte by byte, so it works at any alignment and on either host byte order. Each byte is
// widened before its shift, so the top one never lands in the sign bit of an int.
uint32_t ReadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t ReadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The false becomes 0 in DecodeWav, so both parsers can refuse input with a single return.
bool Fail(const char** reason, const char* why) {
    *reason = why;
    return false;
}

// Writes *format only once every check has passed. DecodeWav divides by the rate and by the frame
// size computed from these fields, so the checks must keep both above zero.
bool ParseFmt(const uint8_t* p, uint32_t length, WavFormat* format, const char** reason) {
    if (length < 16) return Fail(reason, "fmt chunk too short");
    uint16_t tag = ReadLe16(p);
    uint16_t channels = ReadLe16(p + 2);
    uint32_t rate = ReadLe32(p + 4);
    uint16_t blockAlign = ReadLe16(p + 12);
    uint16_t bits = ReadLe16(p + 14);
    if (tag == FORMAT_EXTENSIBLE) {
        if (length < 40) return Fail(reason, "fmt chunk too short");
        // The sub-format GUID fills bytes 24 to 39: two bytes of tag, then the 14-byte tail, hence
        // the minimum length of 40.
        if (ReadLe16(p + 24) != FORMAT_PCM || std::memcmp(p + 26, GUID_TAIL, 14) != 0) {
            return Fail(reason, "not PCM");
        }
    } else if (tag != FORMAT_PCM) {
        return Fail(reason, "not PCM");
    }
    if (channels != 1 && channels != 2) return Fail(reason, "neither mono nor stereo");
    if (bits != 8 && bits != 16) return Fail(reason, "neither 8 nor 16 bits a sample");
    if (rate == 0 || rate > WAV_MAX_RATE) return Fail(reason, "sample rate out of range");
    if (blockAlign != channels * bits / 8) return Fail(reason, "block align inconsistent");
    format->channels = channels;
    format->bitsPerSample = bits;
    format->rate = rate;
    return true;
}

}  // namespace

// The rate must not be zero, and `in` must not point into *out, which is resized before the
// samples are read.
void ResampleStereo(const int16_t* in, uint32_t frames, uint32_t rate, std::vector<int16_t>* out) {
    if (rate == OUTPUT_RATE || frames == 0) {
        out->assign(in, in + size_t(frames) * 2);
        return;
    }
    // Output frame i sits at source position i * rate / 44100, stepped in 32.32 fixed point.
    uint64_t outFrames = (uint64_t(frames) * OUTPUT_RATE + rate - 1) / rate;
    // At 22050 Hz the step is half of 2^32. Two input frames give four output frames at positions
    // 0, 0.5, 1 and 1.5.
    uint64_t step = (uint64_t(rate) << 32) / OUTPUT_RATE;
    out->resize(size_t(outFrames) * 2);
    uint64_t position = 0;
    for (uint64_t i = 0; i < outFrames; i++, position += step) {
        uint64_t index = position >> 32;
        if (index >= frames) index = frames - 1;
        // The last input frame has no successor and is blended with itself, which holds its value
        // to the end.
        uint64_t next = index + 1 < frames ? index + 1 : index;
        float t = float(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        for (int c = 0; c < 2; c++) {
            float a = in[index * 2 + c];
            float b = in[next * 2 + c];
            // The result stays between a and b, so it fits 16 bits; adding or subtracting a half
            // makes the cast round to nearest.
            float v = a + (b - a) * t;
            (*out)[i * 2 + c] = int16_t(v < 0 ? v - 0.5f : v + 0.5f);
        }
    }
}

int32_t DecodeWav(const uint8_t* data, size_t size, WavFormat* format, std::vector<int16_t>* out,
                  const char** reason) {
    const char* unused;
    if (reason == nullptr) reason = &unused;
    *format = WavFormat{};
    out->clear();
    if (size > WAV_MAX_FILE_SIZE) return Fail(reason, "file too large");
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        return Fail(reason, "not a RIFF/WAVE file");
    }
    uint32_t riffSize = ReadLe32(data + 4);
    // The RIFF size counts from byte 8 and includes the WAVE tag. At least 4 here puts `end` at 12
    // or later, so `end - pos` cannot wrap.
    if (riffSize < 4) return Fail(reason, "RIFF size too small");
    // Writers often get the RIFF size wrong by a little; the chunks themselves must fit.
    size_t end = riffSize > size - 8 ? size : size_t(riffSize) + 8;

    bool haveFormat = false;
    const uint8_t* samples = nullptr;
    uint32_t dataLength = 0;
    size_t pos = 12;
    while (samples == nullptr) {
        if (end - pos < 8) return Fail(reason, haveFormat ? "no data chunk" : "no fmt chunk");
        const uint8_t* chunk = data + pos;
        uint32_t length = ReadLe32(chunk + 4);
        // Compared by subtraction, as adding a huge length to `pos` could overflow where size_t
        // has 32 bits.
        if (length > end - pos - 8) return Fail(reason, "chunk runs past the end of the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (haveFormat) return Fail(reason, "second fmt chunk");
            if (!ParseFmt(chunk + 8, length, format, reason)) return 0;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return Fail(reason, "data chunk before fmt chunk");
            samples = chunk + 8;
            dataLength = length;
        }
        // Chunks are padded to an even length.
        pos += 8 + size_t(length);
        // A final odd chunk may lack its padding byte; the test keeps `pos` from passing `end`.
        if (pos < end && (length & 1)) pos++;
    }

    uint32_t blockAlign = uint32_t(format->channels * format->bitsPerSample / 8);
    uint32_t frames = dataLength / blockAlign;  // a trailing partial frame is dropped
    // Checked before anything is allocated, since a low rate multiplies the output: at 1 Hz, 600
    // frames just fit and 601 are refused.
    if (uint64_t(frames) * OUTPUT_RATE / format->rate > WAV_MAX_CONVERTED_FRAMES) {
        return Fail(reason, "sound longer than ten minutes");
    }
    format->frames = frames;

    std::vector<int16_t> stereo(size_t(frames) * 2);
    for (uint32_t i = 0; i < frames; i++) {
        for (int c = 0; c < 2; c++) {
            // Mono feeds its one channel to both sides.
            int channel = format->channels == 2 ? c : 0;
            const uint8_t* s = samples + size_t(i) * blockAlign;
            int16_t value;
            if (format->bitsPerSample == 8) {
                // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
                // becomes 32512.
                value = int16_t((int32_t(s[channel]) - 128) * 256);
            } else {
                value = int16_t(ReadLe16(s + channel * 2));
            }
            stereo[size_t(i) * 2 + c] = value;
        }
    }
    // An empty data chunk also gets here and succeeds with no samples.
    ResampleStereo(stereo.data(), frames, format->rate, out);
    return 1;
}
