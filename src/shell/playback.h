// `zebun --play FILE`: a recorded run shown in the real window at the game's pace. The keys
// and the joystick come from the recording, the games are seeded with its times, and it starts
// from its settings; the player's settings and high scores are put back when it ends.
#pragma once

#include <cstdint>

// Reads and checks the recording; 0 after one line on stderr.
int32_t LoadPlayback(const char* path);
bool PlaybackLoaded();
// Once the scores are read: the recording takes over the input, the clock of day and the
// settings. A loaded recording is played once.
void StartPlayback();
bool PlaybackActive();
// Before each frame: the frame's input. 0 when the recording is over.
int32_t PlaybackStep();
// Gives the player back their settings, volumes, high scores and devices.
void EndPlayback();
// A key went down during the playback: end it and return to the title. 0 when the title could
// not be started (the program ends).
int32_t LeavePlaybackToTitle();
