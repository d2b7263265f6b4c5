// What the sound files share among themselves (and with their tests): the segment record,
// the voice pool and the MIDI music. Not for the game's own folders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/midi.h"
#include "platform/sound.h"

struct Segment {
    std::vector<int16_t> pcm;   // WAV: interleaved stereo at MIXER_RATE
    std::vector<uint8_t> midi;  // MIDI: the validated file (the sysex data stays in it)
    MidiSong song;              // its events, read once at load
    uint64_t midiLengthUs;
    uint8_t isMidi;
    uint8_t looping;  // set by SetSegmentLooping; a play takes it when it starts
};

struct AudioPath {
    uint8_t inUse;
    int32_t volume;  // hundredths of a decibel
    float gain;      // DecibelToGain(volume)
};

struct Loader {
    char folder[4096];  // the working folder, remembered at InitMusic
};

struct Performance {
    uint8_t deviceOpen;
};

// A PCM segment made from interleaved stereo samples at MIXER_RATE (tests, tools).
Segment* CreatePcmSegment(const int16_t* stereo, int32_t frames);

// Mixer state; every call below expects the audio lock to be held.
void MixerStartEffect(Segment* segment);
void MixerStartMusic(Segment* segment);  // replaces the music playing (null: none)
void MixerStopSegment(Segment* segment);
void MixerStopAll();
int32_t MixerActiveEffects();
Segment* MixerCurrentMusic();

// FluidSynth: one synth for the whole run, and our own sequencer for the music playing: it
// sends the song's events to the synth at the sample FluidSynth's own player would.
// SynthStartLoad starts loading the soundfont on a thread of its own and returns at once;
// nothing on the frame thread or in the mixer ever waits for that thread without a bound.
// The load is adopted at the first mix, song or question after it ends; a song started
// meanwhile begins then (BackendMusicWaitMs says how long a start may wait instead).
// SynthEnsure and SynthReady (tests, tools) wait for the load, up to a minute; 1 when a
// synth with a soundfont is ready. SynthReadyToRender (lock held) never waits: it takes a
// finished load into use, else counts the frames the music missed.
void SynthStartLoad();
int32_t SynthEnsure();
int32_t SynthReady();
int32_t SynthReadyToRender(int32_t frames);                   // lock held
void SynthStartSong(const Segment* segment);                  // lock held
void SynthStopSong();                                         // lock held; cuts every note
void SynthRender(float* left, float* right, int32_t frames);  // lock held
// 1 when FluidSynth's own player loads the file and finds it lasting (frame thread): the
// last check of a song at load.
int32_t SynthSongLoads(const uint8_t* data, size_t size);
// The instruments of a MIDI segment put in a slot are kept in memory until it is emptied
// (frame thread; may read the soundfont).
void SynthKeepInstruments(const Segment* segment);
void SynthDropInstruments(const Segment* segment);
void SynthShutdown();  // after the device is closed; leaves a hung load to itself
// Where to look when ZEBUN_SOUNDFONT names nothing usable (tests point it elsewhere).
void SynthSetDefaultSoundfonts(const char* first, const char* second);
// Tests: while set, a finished load is not taken into use, as if the soundfont came late;
// and the frames the synth has rendered so far, made-up silence among them.
extern bool g_synthHoldLoad;
uint64_t SynthFramesRendered();
// Tests: the samples of the trimmed soundfont FluidSynth was last given; 0 when it has the
// file as it is.
uint32_t SynthViewSamples();
// Test hook, null in the game: runs on the loader's thread before it opens anything.
extern std::atomic<void (*)()> g_soundfontLoadHook;
