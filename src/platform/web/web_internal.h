// What the browser backend's files share: the run's mode, and the controls a replay drives it
// with (as the headless backend's, in the page).
#pragma once

#include <cstdint>

#include "platform/backend.h"

// Live: the player's keys and pads and the page's clock. Scripted: the keys a replay script
// sets, a clock that moves only when told, and the mixer pumped once a frame.
void WebSetScripted(bool scripted);
bool WebIsScripted();
void WebSetScriptedKeys(const uint8_t keys[256]);
void WebSetScriptedJoystick(const JoystickState* state);  // null: none attached
void WebAdvanceTicks(uint32_t ms);                        // scripted clock
void WebSetTimeOfDay(int64_t seconds);                    // scripted runs
void WebRequestLoss();  // the next flip reports that the display lost its contents
void WebPushEvent(BackendEventType type);
// Called after every frame the shell runs, with the frame's number.
void WebSetFrameHook(void (*hook)(uint32_t frame));
// The largest sample of the last pumped frame (scripted runs), to see that sound was made.
int32_t WebLastPeak();
