// MIDI music in the browser: FluidSynth compiled for the web (js-synthesizer), driven by the
// page. The page loads the soundfont before the game starts, so nothing here waits; the
// mixer renders the synth into its music path exactly as the native build does.
#include <emscripten.h>

#include "platform/sound_internal.h"

EM_JS(int32_t, JsSynthReady, (), { return Module.page.synthReady() ? 1 : 0; });
EM_JS(void, JsSynthStart, (const uint8_t* data, int32_t size, int32_t loop),
      { Module.page.synthStart(HEAPU8.slice(data, data + size), !!loop); });
EM_JS(void, JsSynthStop, (), { Module.page.synthStop(); });
EM_JS(void, JsSynthRender, (float* left, float* right, int32_t frames), {
    Module.page.synthRender(HEAPF32.subarray(left >> 2, (left >> 2) + frames),
                            HEAPF32.subarray(right >> 2, (right >> 2) + frames));
});

void SynthStartLoad() {}
// The page's synth holds its whole soundfont.
void SynthKeepInstruments(const Segment*) {}
void SynthDropInstruments(const Segment*) {}
// The page's synth cannot be asked while a scene loads; ValidateMidi's checks, which refuse
// every shape FluidSynth is known to load no song from, are the test here.
int32_t SynthSongLoads(const uint8_t*, size_t) { return 1; }
int32_t SynthEnsure() { return JsSynthReady(); }
int32_t SynthReady() { return JsSynthReady(); }
int32_t SynthReadyToRender(int32_t) { return JsSynthReady(); }

void SynthStartSong(const Segment* segment) {
    SynthStopSong();
    // Only a file that passed ValidateMidi at load is handed over: FluidSynth's looping
    // player would reload a rejected or zero-length song forever inside one render call.
    if (segment == nullptr || !segment->isMidi || segment->midi.empty()) return;
    if (!JsSynthReady()) return;
    JsSynthStart(segment->midi.data(), static_cast<int32_t>(segment->midi.size()),
                 segment->looping ? 1 : 0);
}

void SynthStopSong() {
    if (JsSynthReady()) JsSynthStop();
}

void SynthRender(float* left, float* right, int32_t frames) { JsSynthRender(left, right, frames); }

void SynthShutdown() { SynthStopSong(); }
