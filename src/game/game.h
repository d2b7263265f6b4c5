// The game scene's lifecycle and frame.
#pragma once

#include <cstdint>

int32_t GameInit();
int32_t GameFrame();
void GameRelease();
void GameRestore();

// The start values of a game: the world variables, the player and its pools.
void SetGameStartValues();
// One step of the world; called only by GameFrame (declared for the tests).
void GameUpdate();
// The finished phase: the results of a cleared game, then the fade-out and the exit
// request. Called by GameFrame while the game is PHASE_FINISHED.
void StepFinish();
// Enters a score into g_hiScores in front of the first entry it strictly exceeds.
void InsertHiScore(int32_t score);

// Process-wide key latches of the pause keys: zero at program start, never reset.
extern uint8_t g_pauseKeyLatch;
extern uint8_t g_menuUpLatch;
extern uint8_t g_menuDownLatch;
