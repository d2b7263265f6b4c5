// Replay scripts: one step per line, "COUNT KEY KEY ... [JX=n] [JY=n] [JB=b,b]" holds those
// keys for COUNT frames; "JOY" before the first step attaches a joystick; "LOSS" makes the
// next flip report a display loss; "#" starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/input.h"

struct ReplayStep {
    uint32_t count = 0;
    std::vector<uint8_t> keys;  // DIK codes held
    JoystickState joystick = {};
    bool lossBefore = false;  // a LOSS line came before this step
};

struct ReplayScript {
    bool joystick = false;
    std::vector<ReplayStep> steps;
    bool lossAtEnd = false;  // a LOSS line after the last step
    uint64_t TotalFrames() const;
};

// Parses the text of a script; on an error returns 0 and sets `error` ("line N: ...").
int32_t ParseReplayScript(const std::string& text, ReplayScript* out, std::string* error);

// What frame `frame` holds: its keys, its joystick, and whether its flip is a loss.
struct ReplayFrame {
    uint8_t keys[256];
    JoystickState joystick;
    bool loss;
};
void ReplayFrameAt(const ReplayScript& script, uint64_t frame, ReplayFrame* out);
