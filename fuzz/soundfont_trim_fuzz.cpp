// The soundfont's tables as the trimmed view reads them: any bytes end in a view or a
// refusal, never a crash or a read outside the file; and a view, trimmed again for the same
// songs, is itself, keeping every note they play.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/native/soundfont_trim.h"

namespace {

std::vector<MidiInstrumentKeys> Needs() {
    std::vector<MidiInstrumentKeys> needs = {
        {{0, 0, 0}, {}}, {{128, 0, 1}, {}}, {{0, 5, 0}, {}}, {{3, 9, 0}, {}}, {{128, 4, 1}, {}}};
    for (size_t i = 0; i < needs.size(); i++) {
        for (size_t k = i; k < 128; k += 3 + i) needs[i].keys.set(k);
    }
    return needs;
}

SoundfontReader ReaderOf(const uint8_t* data, size_t size) {
    return [data, size](uint64_t offset, void* out, size_t count) {
        if (offset > size || count > size - offset) return false;
        if (count > 0) std::memcpy(out, data + offset, count);
        return true;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<MidiInstrumentKeys> needs = Needs();
    SoundfontTrim trim;
    const char* reason = nullptr;
    if (!TrimSoundfont(ReaderOf(data, size), size, needs, &trim, &reason)) {
        if (reason == nullptr) std::abort();
        return 0;
    }
    if (!TrimCovers(trim, needs)) std::abort();
    std::vector<uint8_t> view(trim.Size());
    if (!ReadTrimmed(trim, ReaderOf(data, size), 0, view.data(), view.size())) std::abort();
    uint8_t past;
    if (ReadTrimmed(trim, ReaderOf(data, size), trim.Size(), &past, 1)) std::abort();
    // A view that kept no preset (the songs select none the font has) is left at that.
    if (trim.kept.empty()) return 0;
    SoundfontTrim again;
    if (!TrimSoundfont(ReaderOf(view.data(), view.size()), view.size(), needs, &again, &reason)) {
        std::abort();
    }
    std::vector<uint8_t> second(again.Size());
    if (!ReadTrimmed(again, ReaderOf(view.data(), view.size()), 0, second.data(), second.size()) ||
        second != view) {
        std::abort();
    }
    return 0;
}
