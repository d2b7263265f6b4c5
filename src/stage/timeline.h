// The stage timeline: the stage clock and scroll, the music changes with their fades, and
// the four stage banners. Every event is keyed on an exact clock value.
#pragma once

#include <cstdint>

#include "platform/display.h"

constexpr int32_t STAGE_CLOCK_MAX = 8360;
constexpr int32_t BOSS_HOLD_CLOCK = 3900;
constexpr int32_t MUSIC_VOLUME_FLOOR = -9600;
constexpr int32_t MUSIC_FADE_STEP = 50;

enum MusicTrack : uint8_t {
    TRACK_STAGE1 = 0,
    TRACK_BOSS1 = 1,
    TRACK_STAGE2 = 2,
    TRACK_LASTBOSS = 3,
};

enum MusicState : uint8_t {
    MUSIC_STEADY = 0,
    MUSIC_START = 1,
    MUSIC_FADING_OUT = 2,
    MUSIC_FADING_IN = 3,
};

// Clock values of the timeline.
constexpr int32_t CLOCK_BANNER1 = 250;
constexpr int32_t CLOCK_BANNER2 = 2395;
constexpr int32_t CLOCK_MUSIC_BOSS1 = 2450;
constexpr int32_t CLOCK_MUSIC_STAGE2 = 3901;
constexpr int32_t CLOCK_BANNER3 = 4062;
constexpr int32_t CLOCK_BANNER4 = 6243;
constexpr int32_t CLOCK_MUSIC_LASTBOSS = 6950;

extern int8_t g_stageBanner;  // 0 none, 1..4 the banner on screen
extern float g_stageBannerX;
extern float g_stageBannerY;

// Once per unpaused frame: clock, scroll, and the mid-boss hold at 3900.
void AdvanceStageClock();

// Once per frame, paused or not: starts, fades and switches the music.
void UpdateMusic();
int32_t StepMusicFadeOut();  // 1 once the volume has gone below the floor
int32_t StepMusicFadeIn();   // 1 once the volume has reached the setting

void TriggerStageBanner();
void MoveStageBanner();
void GetBannerRect(Rect* out, int8_t banner);
void DrawStageBanner();
