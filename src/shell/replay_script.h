// Replay scripts: one step per line, "COUNT KEY KEY ... [JX=n] [JY=n] [JB=b,b]" holds those
// keys for COUNT frames; "JOY" before the first step attaches a joystick; "LOSS" makes the
// next flip report a display loss; "TIME T" sets the time of day (seconds) from the next step
// on, or for the whole run before the first step; "SETTINGS name=value ..." before the first
// step gives settings of the settings file's kind; "#" starts a comment.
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
    bool timeBefore = false;  // a TIME line came before this step
    int64_t time = 0;
};

struct ReplayScript {
    bool joystick = false;
    std::vector<ReplayStep> steps;
    bool lossAtEnd = false;  // a LOSS line after the last step
    bool timeGiven = false;  // a TIME line before the first step
    int64_t time = 0;
    std::string settings;  // the SETTINGS lines, one "name = value" a line
    uint64_t TotalFrames() const;

    // Where the last ReplayFrameAt stopped, so that frames asked in order cost no search.
    mutable size_t cacheStep = 0;
    mutable uint64_t cacheStart = 0;
    mutable bool cacheLoss = false;
    mutable bool cacheTimeSet = false;
    mutable int64_t cacheTime = 0;
};

// Parses the text of a script; on an error returns 0 and sets `error` ("line N: ...").
int32_t ParseReplayScript(const std::string& text, ReplayScript* out, std::string* error);

// What frame `frame` holds: its keys, its joystick, whether its flip is a loss, and the time
// of day that a TIME line sets before it.
struct ReplayFrame {
    uint8_t keys[256];
    JoystickState joystick;
    bool loss;
    bool setTime;
    int64_t time;
};
void ReplayFrameAt(const ReplayScript& script, uint64_t frame, ReplayFrame* out);
