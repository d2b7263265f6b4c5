// The run written as a replay script while it is played: the game's keys each frame as a step
// per change, a TIME line with the seed of each game, LOSS where the display was restored.
// Written to the file of `zebun --record FILE` at every scene change, and kept for each game
// that enters the high-score table as replays/score-N.txt (N its place, 1 the best).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* KEPT_REPLAY_FOLDER = "replays";

// After the input devices are set up. recordPath: the file to write, or null; keepGames: keep
// the games that enter the table. 1 on success, 0 when the file cannot be made (said on
// stderr).
int32_t StartRecording(const char* recordPath, bool keepGames);
// After every frame the shell ran. sceneBefore: the scene the frame began in; restored: its
// flip lost the display and the scene was restored.
void RecordFrame(int32_t sceneBefore, bool restored);
// At shutdown: the rest to the file and a game still to keep. Safe to call again.
void FinishRecording();
bool RecordingActive();

// Renumbers the kept games when a new score takes `place` (0 = best): each from the place on
// moves one down, the last one is dropped. Then writes `text` as the game at `place`. 1 on
// success.
int32_t KeepGameReplay(int32_t place, const char* text, size_t size);
