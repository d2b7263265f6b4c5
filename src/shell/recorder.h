// The run written as a replay script while it is played: the game's keys each frame as a step
// per change, a TIME line with the seed of each game, LOSS where the display was restored.
// Written to the file of `zebun --record FILE` at every scene change, and kept for each game
// that enters the high-score table as replays/score-N.txt (N its place, 1 the best; on Easy
// and Hard replays/score-easy-N.txt and replays/score-hard-N.txt).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* KEPT_REPLAY_FOLDER = "replays";

// Room for one game's steps, reserved before it starts, so that play allocates nothing: a
// step a frame for an hour is far beyond a real game. Tests lower it.
extern size_t g_gameRecordReserve;

// After the input devices are set up. recordPath: the file to write, or null; keepGames: keep
// the games that enter the table. 1 on success, 0 when the file cannot be made (said on
// stderr). Never waits: a FIFO that nothing reads is a file that cannot be written.
int32_t StartRecording(const char* recordPath, bool keepGames);
// After every frame the shell ran. sceneBefore: the scene the frame began in; restored: its
// flip lost the display and the scene was restored; enteredPlace: the place (0 = best) a score
// took in the table during the game this frame left, or -1.
void RecordFrame(int32_t sceneBefore, bool restored, int32_t enteredPlace);
// At shutdown: the rest to the file and a game still to keep (its place, or -1). Safe to call
// again.
void FinishRecording(int32_t enteredPlace);
bool RecordingActive();
// A write to the recording's file failed (said once on stderr): the run ends with status 2.
bool RecordingFailed();

// The kept game of `place` (0 = best) in `folder` for the level whose table is selected.
std::string KeptReplayName(const char* folder, int32_t place);
// Renumbers the selected level's kept games of `folder` when a new score takes `place`
// (0 = best): each from the place on moves one down, the last one is dropped. Then writes
// `text` as the game at `place`, or, with no text (a game that cannot be kept), leaves that
// place empty. 1 on success.
int32_t KeepGameReplay(const char* folder, int32_t place, const char* text, size_t size);
