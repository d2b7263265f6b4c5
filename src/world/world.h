// The game world: every variable a game frame shares, with static storage. All zero at
// program start; what GameInit and ResetPlayer do not set carries over between games.
#pragma once

#include <cstdint>

#include "platform/display.h"
#include "render/alpha.h"
#include "world/effect.h"

constexpr int32_t PLAYER_SHOT_COUNT = 4;
constexpr int32_t BEAM_SEGMENT_COUNT = 200;
constexpr int32_t HOMER_COUNT = 14;
constexpr int32_t HOMER_TRAIL_PIECES = 6;
constexpr int32_t DEATH_BURST_COUNT = 30;

struct Player {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t life;
    int32_t energy;
    int32_t aim;
    uint8_t alive;
    uint8_t weapon;
    uint8_t pose;
    uint8_t aiming;
    uint8_t hitState;
    int32_t holdUp;
    int32_t holdDown;
    int32_t holdLeft;
    int32_t holdRight;
    int32_t leanX;
    int32_t leanY;
    int32_t lastEnergy;
    int32_t lastLife;
};

// A shot (w 46, h 18) or a beam segment (w = h = 13).
struct PlayerShot {
    float x;
    float y;
    int32_t w;
    int32_t h;
    uint8_t active;
};
using BeamSegment = PlayerShot;

// A two-deep delay line; entry 0 is the newer.
struct HomerHistory {
    float hx[2];
    float hy[2];
    int32_t ha[2];
    uint8_t hon[2];
};

struct Homer {
    float x;
    float y;
    int32_t w;
    int32_t h;
    int32_t speed;
    int32_t angle;
    uint8_t state;  // 0 none, 1 launch, 2 hover, 3 homing
    uint8_t inUse;
    int32_t age;
    HomerHistory hist;
    int32_t target;
    uint8_t targetOk;
};

struct HomerTrail {
    float tx[HOMER_TRAIL_PIECES];
    float ty[HOMER_TRAIL_PIECES];
    int32_t ta[HOMER_TRAIL_PIECES];
    uint8_t ton[HOMER_TRAIL_PIECES];
    HomerHistory thist[HOMER_TRAIL_PIECES];
};

// Scene flow.
extern uint8_t g_gamePhase;  // 0 opening, 1 playing, 2 finished
extern uint8_t g_paused;
extern uint8_t g_outcome;
extern uint8_t g_sceneExit;  // 0 stay, 1 to the title, 2 to the ending

// Stage clock and scrolling.
extern int32_t g_stageClock;
extern int32_t g_scrollX;
extern int32_t g_scrollRow;
extern uint8_t g_bossHold;

// Music.
extern int32_t g_musicVolume;
extern uint8_t g_musicTrack;
extern uint8_t g_musicState;

// The player.
extern Player g_player;
extern uint8_t g_hitFrom[4];  // from above, below, left, right
extern uint8_t g_dizzyFrame;
extern float g_dizzyX;
extern float g_dizzyY;

// Score and chain.
extern int32_t g_score;
extern int32_t g_scoreShown;
extern char g_scoreDigits[7];
extern int32_t g_scoreDigitBounce[7];
extern int32_t g_scoreSlideX;
extern int32_t g_scoreSlideY;
extern int32_t g_comboGauge;
extern int32_t g_comboCount;
extern int32_t g_comboTimer;
extern int32_t g_comboShown;
extern uint8_t g_comboFlag;

// Palette and blending.
extern PaletteEntry g_gamePal[256];
extern float g_palStepR[256];
extern float g_palStepG[256];
extern float g_palStepB[256];
extern AlphaTable g_alpha12;
extern AlphaTable g_alpha25;
extern AlphaTable g_alpha37;
extern AlphaTable g_alpha50;
extern AlphaTable g_alpha62;
extern AlphaTable g_alpha75;
extern AlphaTable g_alpha87;
extern AlphaTable g_alphaAdd;

// Pools of the player's side.
extern PlayerShot g_shots[PLAYER_SHOT_COUNT];
extern BeamSegment g_beam[BEAM_SEGMENT_COUNT];
extern Homer g_homers[HOMER_COUNT];
extern HomerTrail g_homerTrail[HOMER_COUNT];
extern Effect g_deathBurst[DEATH_BURST_COUNT];
