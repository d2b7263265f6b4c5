/*
 * Gives the variables declared in world.h their one definition and has no code of its own; the
 * lack of initialisers is what starts them at zero, and so the scene flow in PHASE_OPENING with
 * OUTCOME_NONE and EXIT_STAY.
 */
#include "world/world.h"

GamePhase g_gamePhase;
uint8_t g_paused;
PauseChoice g_pauseChoice;
Outcome g_outcome;
SceneExit g_sceneExit;

int32_t g_stageClock;
int32_t g_scrollX;
int32_t g_scrollRow;
uint8_t g_bossHold;

int32_t g_musicVolume;
uint8_t g_musicTrack;
uint8_t g_musicState;

Player g_player;
uint8_t g_hitFrom[4];
uint8_t g_dizzyFrame;
float g_dizzyX;
float g_dizzyY;

int32_t g_score;
int32_t g_scoreShown;
char g_scoreDigits[7];
int32_t g_scoreDigitBounce[7];
int32_t g_scoreSlideX;
int32_t g_scoreSlideY;
int32_t g_comboGauge;
int32_t g_comboCount;
int32_t g_comboTimer;
int32_t g_comboShown;
uint8_t g_comboFlag;

PaletteEntry g_gamePal[256];
float g_palStepR[256];
float g_palStepG[256];
float g_palStepB[256];
AlphaTable g_alpha12;
AlphaTable g_alpha25;
AlphaTable g_alpha37;
AlphaTable g_alpha50;
AlphaTable g_alpha62;
AlphaTable g_alpha75;
AlphaTable g_alpha87;
AlphaTable g_alphaAdd;

PlayerShot g_shots[PLAYER_SHOT_COUNT];
BeamSegment g_beam[BEAM_SEGMENT_COUNT];
Homer g_homers[HOMER_COUNT];
// Sized by HOMER_COUNT like g_homers, one trail for each homer slot.
HomerTrail g_homerTrail[HOMER_COUNT];
Effect g_deathBurst[DEATH_BURST_COUNT];
