// The test backend's controls: a fake clock, scripted keys and joystick, the captured
// frame, the collected trace and message boxes, and the audio pump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"

// Well past 20 so that the first poll runs a frame at once, as with a real clock.
constexpr uint32_t HEADLESS_START_TICKS = 1000000;
constexpr int64_t HEADLESS_START_TIME = 1000000000;  // time of day, seconds
constexpr int32_t HEADLESS_AUDIO_FRAMES = 882;       // one 20 ms frame at 44100 Hz

// Everything back to the start: clock, input, events, window, captures, trace, audio, hook.
void HeadlessReset();

// Input.
void HeadlessSetKeys(const uint8_t keys[256]);
void HeadlessSetKey(uint8_t dik, bool held);
void HeadlessSetJoystick(const JoystickState* state);  // null: no joystick attached

// Clock. Waiting advances the clock by the time waited, as if the process had slept.
void HeadlessSetTicks(uint32_t ticks);
void HeadlessAdvanceTicks(uint32_t ms);
void HeadlessSetTimeOfDay(int64_t seconds);

// Events: pushed ones come at the next poll; scheduled ones once the clock reaches `atTicks`
// (a wait ends there).
void HeadlessPushEvent(BackendEventType type);
void HeadlessScheduleEvent(uint32_t atTicks, BackendEventType type);

// The next flip reports that the display lost its contents.
void HeadlessRequestLoss();

// Called after every frame the shell runs, once the frame's audio has been pumped.
void HeadlessSetFrameHook(void (*hook)());

// The last presented frame: 640 x 480 palette indices (pitch 640) and its palette.
uint32_t HeadlessPresentCount();
const uint8_t* HeadlessFramePixels();
const PaletteEntry* HeadlessFramePalette();
// Writes the last presented frame through its palette as an RGB PNG; 1 on success.
int32_t HeadlessWriteFramePng(const char* path);

// Trace lines and message boxes, in order. Trace lines are also written to `echo` if set.
const std::vector<std::string>& HeadlessTraceLines();
void HeadlessClearTrace();
void HeadlessSetTraceEcho(FILE* echo);
// false: lines are only echoed, not kept (a long run that never reads them back).
void HeadlessSetTraceKept(bool kept);
struct HeadlessMessage {
    std::string caption;
    std::string text;
};
const std::vector<HeadlessMessage>& HeadlessMessages();

// Audio. Without a device (HeadlessSetAudioAvailable(false)) BackendAudioOpen fails.
void HeadlessSetAudioAvailable(bool available);
// How long a song started while the soundfont loads waits for it (BackendMusicWaitMs):
// HEADLESS_MUSIC_WAIT_MS unless set; 0 behaves as a real device does.
constexpr int32_t HEADLESS_MUSIC_WAIT_MS = 60000;
void HeadlessSetMusicWait(int32_t ms);
bool HeadlessAudioIsOpen();
// Mixes `frames` stereo frames through the open device's callback, appending them to the
// WAV file if one is open; returns the samples (empty without a device).
const std::vector<int16_t>& HeadlessPumpAudio(int32_t frames = HEADLESS_AUDIO_FRAMES);
int32_t HeadlessOpenWav(const char* path);  // 1 on success
int32_t HeadlessCloseWav();                 // completes the header; 1 on success
