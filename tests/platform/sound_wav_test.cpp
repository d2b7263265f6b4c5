// WAV decoding: every supported kind converts to 44100 Hz stereo; every malformed class
// is refused before a sample is read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/wav.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first, the order RIFF uses. The casts drop anything above 16 bits, which is
// how a negative sample gets through Samples16: -100 arrives as 0xFF9C and is stored as 9C FF.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Only the size field follows claimed, so a chunk can lie about its length while its body stays as
// given; 0xFFFFFFFF means the true size. An odd body gets one pad byte that the size field does
// not count.
void PutChunk(Bytes* b, const char* id, const Bytes& body, uint32_t claimed = 0xFFFFFFFF) {
    b->insert(b->end(), id, id + 4);
    Put32(b, claimed != 0xFFFFFFFF ? claimed : uint32_t(body.size()));
    b->insert(b->end(), body.begin(), body.end());
    if (body.size() & 1) b->push_back(0);
}
// With blockAlign left at -1 the frame size is worked out from the other fields, so 2 channels of
// 16 bits give 4. A value passed in is also used for the bytes-per-second field, which keeps those
// two consistent with each other.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, int blockAlign = -1) {
    Bytes f;
    uint16_t align = blockAlign >= 0 ? uint16_t(blockAlign) : uint16_t(channels * bits / 8);
    Put16(&f, tag);
    Put16(&f, channels);
    Put32(&f, rate);
    Put32(&f, rate * align);
    Put16(&f, align);
    Put16(&f, bits);
    return f;
}
Bytes Riff(const Bytes& chunks) {
    Bytes b = {'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header but counts the WAVE id, hence the 4.
    Put32(&b, uint32_t(chunks.size() + 4));
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    b.insert(b.end(), chunks.begin(), chunks.end());
    return b;
}
Bytes Wav(const Bytes& fmt, const Bytes& data) {
    Bytes chunks;
    PutChunk(&chunks, "fmt ", fmt);
    PutChunk(&chunks, "data", data);
    return Riff(chunks);
}
Bytes Samples16(std::initializer_list<int16_t> values) {
    Bytes b;
    for (int16_t v : values) Put16(&b, uint16_t(v));
    return b;
}
// Extends the 16-byte format to 40 bytes: 2 for the extension size and 22 for the extension
// itself. The sample kind sits in the first two bytes of the GUID, so subTag 1 stands for PCM and
// 3 for float.
Bytes Extensible(uint16_t subTag) {
    Bytes f = Fmt(0xFFFE, 1, 44100, 16);
    Put16(&f, 22);      // extension size
    Put16(&f, 16);      // valid bits
    Put32(&f, 0x4);     // channel mask
    Put16(&f, subTag);  // sub-format GUID
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    f.insert(f.end(), tail, tail + 14);
    return f;
}

struct Kind {
    const char* name;
    Bytes file;
    std::vector<int16_t> left;
    std::vector<int16_t> right;
};

// 8-bit samples are unsigned around 0x80 and scaled by 256, so 0xFF gives 127 * 256 = 32512. At
// 22050 Hz each gap gains a midpoint (0, 500, 1000) and the last sample is held. At 88200 Hz every
// second frame is kept: frames 0 and 2 give 0 and 32 * 256 = 8192 on the left.
TEST(SoundWav, DecodesEachKindTo44100Stereo) {
    Bytes padded;  // an odd-sized chunk before the data is padded to an even length
    PutChunk(&padded, "fmt ", Fmt(1, 1, 44100, 8));
    PutChunk(&padded, "LIST", Bytes{1, 2, 3});
    PutChunk(&padded, "data", Bytes{0x80, 0x90});
    const Kind kinds[] = {
        {"8-bit mono",
         Wav(Fmt(1, 1, 44100, 8), {0x80, 0xFF, 0x00}),
         {0, 32512, -32768},
         {0, 32512, -32768}},
        {"16-bit stereo",
         Wav(Fmt(1, 2, 44100, 16), Samples16({100, -100, 32767, -32768})),
         {100, 32767},
         {-100, -32768}},
        {"16-bit mono at 22050",
         Wav(Fmt(1, 1, 22050, 16), Samples16({0, 1000})),
         {0, 500, 1000, 1000},
         {0, 500, 1000, 1000}},
        {"8-bit stereo at 88200",
         Wav(Fmt(1, 2, 88200, 8), {0x80, 0x90, 0x88, 0x98, 0xA0, 0xB0}),
         {0, 8192},
         {4096, 12288}},
        {"extensible PCM", Wav(Extensible(1), Samples16({-5, 7})), {-5, 7}, {-5, 7}},
        {"trailing partial frame", Wav(Fmt(1, 2, 44100, 16), {1, 0, 2, 0, 9}), {1}, {2}},
        {"padded chunk", Riff(padded), {0, 4096}, {0, 4096}},
    };
    for (const Kind& k : kinds) {
        WavFormat format;
        std::vector<int16_t> pcm;
        const char* reason = nullptr;
        ASSERT_EQ(DecodeWav(k.file.data(), k.file.size(), &format, &pcm, &reason), 1)
            << k.name << ": " << reason;
        // Must stop the test on a mismatch, because the loop below indexes pcm by the expected
        // length.
        ASSERT_EQ(pcm.size(), k.left.size() * 2) << k.name;
        for (size_t i = 0; i < k.left.size(); i++) {
            EXPECT_EQ(pcm[i * 2], k.left[i]) << k.name << " frame " << i;
            EXPECT_EQ(pcm[i * 2 + 1], k.right[i]) << k.name << " frame " << i;
        }
    }
}

TEST(SoundWav, RefusesEachMalformedClass) {
    const Bytes good = Wav(Fmt(1, 1, 44100, 16), Samples16({1, 2}));
    Bytes dataFirst, noData, noFmt, twoFmt, pastEnd;
    PutChunk(&dataFirst, "data", Samples16({1}));
    PutChunk(&dataFirst, "fmt ", Fmt(1, 1, 44100, 16));
    PutChunk(&noData, "fmt ", Fmt(1, 1, 44100, 16));
    PutChunk(&noFmt, "LIST", Bytes{0, 0});
    PutChunk(&twoFmt, "fmt ", Fmt(1, 1, 44100, 16));
    PutChunk(&twoFmt, "fmt ", Fmt(1, 1, 44100, 16));
    PutChunk(&twoFmt, "data", Samples16({1}));
    PutChunk(&pastEnd, "fmt ", Fmt(1, 1, 44100, 16));
    // Claims 1000 bytes where 2 follow, while the enclosing RIFF size stays true, so only the
    // check on the chunk itself can refuse it.
    PutChunk(&pastEnd, "data", Samples16({1}), 1000);
    Bytes shortFmt = Fmt(1, 1, 44100, 16);
    // Cuts off the last field, the bits per sample.
    shortFmt.resize(14);
    Bytes notRiff = good, notWave = good;
    notRiff[0] = 'X';
    notWave[8] = 'X';
    // 30 bytes are the 12 of the RIFF header, the 8 of the chunk header and 10 of the 16 format
    // bytes.
    Bytes fmtPastEnd(good.begin(), good.begin() + 30);  // cut inside the fmt chunk

    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", Bytes{}},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"fmt cut short by the file", fmtPastEnd},
        {"data past the end", Riff(pastEnd)},
        {"data before fmt", Riff(dataFirst)},
        {"no data", Riff(noData)},
        {"no fmt", Riff(noFmt)},
        {"second fmt", Riff(twoFmt)},
        {"fmt too short", Wav(shortFmt, Samples16({1}))},
        {"float samples", Wav(Fmt(3, 1, 44100, 32), Bytes(8, 0))},
        {"extensible float", Wav(Extensible(3), Samples16({1}))},
        {"three channels", Wav(Fmt(1, 3, 44100, 16), Bytes(6, 0))},
        {"24-bit", Wav(Fmt(1, 1, 44100, 24), Bytes(6, 0))},
        {"block align inconsistent", Wav(Fmt(1, 2, 44100, 16, 2), Bytes(8, 0))},
        {"rate zero", Wav(Fmt(1, 1, 0, 16), Bytes(4, 0))},
    };
    for (const Case& c : cases) {
        WavFormat format;
        std::vector<int16_t> pcm;
        // Starts out null so that a refusal which gives no reason fails the test.
        const char* reason = nullptr;
        EXPECT_EQ(DecodeWav(c.file.data(), c.file.size(), &format, &pcm, &reason), 0) << c.name;
        EXPECT_NE(reason, nullptr) << c.name;
    }
}

TEST(SoundWav, ResamplingKeepsTheDuration) {
    // One second at 8000 Hz becomes one second at 44100 Hz, a ramp stays a ramp.
    std::vector<int16_t> in;
    for (int i = 0; i < 8000; i++) {
        in.push_back(int16_t(i));
        in.push_back(int16_t(-i));
    }
    std::vector<int16_t> out;
    ResampleStereo(in.data(), 8000, 8000, &out);
    ASSERT_EQ(out.size(), 44100u * 2);
    // The last input frame falls at output position 7999 * 44100 / 8000, about 44094.5. The loop
    // ends at frame 44093, where there is still input on both sides to interpolate between.
    for (size_t i = 1; i < 44100 - 6; i++) {
        EXPECT_LE(out[(i - 1) * 2], out[i * 2]);
        EXPECT_EQ(out[i * 2], -out[i * 2 + 1]);
    }
}

}  // namespace
