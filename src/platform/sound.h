// Effects and music: the performance is our mixer, a segment is decoded PCM (WAV) or a
// Standard MIDI file played by FluidSynth, an audio path is a volume in 1/100 dB.
#pragma once

#include <cstdint>

struct Performance;
struct AudioPath;
struct Loader;
struct Segment;

constexpr int32_t SE_SLOT_COUNT = 9;
constexpr int32_t BGM_SLOT_COUNT = 4;
constexpr int32_t VOLUME_SILENT = -9600;
constexpr int32_t MIXER_RATE = 44100;  // device rate, stereo signed 16-bit
constexpr int32_t MIXER_VOICES = 32;   // effect instances that can sound at once

extern Performance* g_performance;
extern AudioPath* g_defaultPath;
extern AudioPath* g_musicPath;
extern AudioPath* g_sePath;
extern Loader* g_loader;
extern Segment* g_seSlot[SE_SLOT_COUNT];
extern Segment* g_bgmSlot[BGM_SLOT_COUNT];

// Set-up; each failure shows its message and returns 0.
int32_t InitMusic(Performance** outPerformance, AudioPath** outDefaultPath, Loader** outLoader);
// 0 on success, negative on failure (the caller shows the message).
int32_t CreateStandardAudioPath(Performance* performance, AudioPath** outPath);
// Loads a WAV (midi 0) or a Standard MIDI file (midi 1) into a slot; shows the segment
// message and returns 0 on failure.
int32_t LoadSegment(Performance* performance, Loader* loader, Segment** slot, const char* path,
                    uint8_t midi);
void ReleaseSound();

// What the scenes do with the slots (results ignored, as the game ignores them).
void PlaySe(int32_t slot);   // secondary segment on g_sePath; overlaps freely
void PlayBgm(int32_t slot);  // primary segment on g_musicPath; replaces the music playing
void StopSegment(Segment* segment);  // every instance stops now
void SetSegmentLooping(Segment* segment);  // whole segment, repeats without end
void SetPathVolume(AudioPath* path, int32_t hundredthsDb);
void EmptySoundSlot(Segment** slot);
void EmptyAllSoundSlots();  // music slots 0..3, then effect slots 0..8

// The mixer: a pure function of the performance's state. Fills `frames` stereo frames.
void MixAudio(int16_t* out, int32_t frames);
float DecibelToGain(int32_t hundredthsDb);
