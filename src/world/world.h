// The game world: every variable a game frame shares, with static storage. All zero at
// program start; what GameInit and ResetPlayer do not set carries over between games.
// KEPT: counters carried between games (docs/FAITHFUL.md)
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

// The player's sprite: standing, leaning into a move, or the three steps of raising the arm
// to aim (the beam and the missiles leave from the last), or pushed back by a hit.
enum Pose : uint8_t {
    POSE_STANDING = 0,
    POSE_RIGHT = 1,
    POSE_LEFT = 2,
    POSE_RAISING = 3,
    POSE_RAISED = 4,
    POSE_AIMING = 5,
    POSE_PUSHED = 6,
};
constexpr int32_t POSE_COUNT = 7;

enum Weapon : uint8_t {
    WEAPON_SHOT = 0,    // rapid shots
    WEAPON_BEAM = 1,    // paid for with energy
    WEAPON_HOMERS = 2,  // homing missiles, paid for with energy
};

struct Player {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t life;
    int32_t energy;
    int32_t aim;
    uint8_t alive;
    Weapon weapon;
    Pose pose;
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

enum HomerState : uint8_t {
    HOMER_GONE = 0,  // its trail may still be fading
    HOMER_LAUNCH = 1,
    HOMER_HOVER = 2,
    HOMER_HOMING = 3,
};

struct Homer {
    float x;
    float y;
    int32_t w;
    int32_t h;
    int32_t speed;
    int32_t angle;
    HomerState state;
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
enum GamePhase : uint8_t {
    PHASE_OPENING = 0,  // the fade-in before play
    PHASE_PLAYING = 1,
    PHASE_FINISHED = 2,  // lost, given up or cleared: nothing hits anything any more
};
// The pause menu's cursor.
enum PauseChoice : uint8_t {
    PAUSE_RESUME = 0,
    PAUSE_GIVE_UP = 1,
};
// How a finished game ends: lost (or given up) fades to the title; cleared tallies the
// score, enters it, then fades to the ending.
enum Outcome : uint8_t {
    OUTCOME_NONE = 0,
    OUTCOME_LOST = 1,
    OUTCOME_TALLYING = 2,
    OUTCOME_SCORED = 3,
};
enum SceneExit : uint8_t {
    EXIT_STAY = 0,
    EXIT_TO_TITLE = 1,
    EXIT_TO_ENDING = 2,
};
extern GamePhase g_gamePhase;
extern uint8_t g_paused;
extern PauseChoice g_pauseChoice;
extern Outcome g_outcome;
extern SceneExit g_sceneExit;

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
