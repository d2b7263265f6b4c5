// Replay scripts: one step per line, "COUNT KEY KEY ... [JX=n] [JY=n] [JB=b,b]" holds those
// keys for COUNT frames; "JOY" attaches a joystick (before the first step: from the start),
// "NOJOY" pulls it out, each from the next step on; "LOSS" makes the next flip report a display
// loss; "TIME T" sets the time of day (seconds) from the next step on, or for the whole run
// before the first step; "SETTINGS name=value ..." before the first step gives settings of
// the settings file's kind; "#" starts a comment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/input.h"

// A step as held in memory: a few bytes, its keys and joystick values in the script's pool,
// so that a script takes about the room of its text.
struct ReplayStep {
    uint32_t count = 0;
    uint32_t at = 0;  // its key codes, then its buttons, then x and y (if STEP_STICK) in pool
    uint8_t keyCount = 0;
    uint8_t buttonCount = 0;
    uint8_t flags = 0;
};
enum : uint8_t {
    STEP_LOSS = 1,    // a LOSS line came before this step
    STEP_TIME = 2,    // a TIME line came before it: the next entry of `times`
    STEP_ATTACH = 4,  // the joystick is attached from this step on
    STEP_DETACH = 8,  // pulled out
    STEP_STICK = 16,  // x and y follow its buttons in the pool, as two int16 each
};

struct ReplayScript {
    bool joystick = false;         // attached at the start
    std::deque<ReplayStep> steps;  // grows in blocks: never two copies at once
    std::vector<uint8_t> pool;
    std::vector<int64_t> times;
    bool lossAtEnd = false;    // a LOSS line after the last step
    bool lossPending = false;  // a LOSS not yet shown when the steps end
    bool timeGiven = false;    // a TIME line before the first step
    int64_t time = 0;
    std::string settings;  // the SETTINGS lines, one "name = value" a line
    uint64_t TotalFrames() const;

    // Where the last ReplayFrameAt stopped, so that frames asked in order cost no search.
    mutable size_t cacheStep = 0;
    mutable uint64_t cacheStart = 0;
    mutable bool cacheLoss = false;
    mutable bool cacheTimeSet = false;
    mutable int64_t cacheTime = 0;
    mutable size_t cacheTimeIndex = 0;
    mutable bool cacheAttached = false;
};

// Parses the text of a script; on an error returns 0 and sets `error` ("line N: ...").
int32_t ParseReplayScript(const char* text, size_t size, ReplayScript* out, std::string* error);
int32_t ParseReplayScript(const std::string& text, ReplayScript* out, std::string* error);

// What frame `frame` holds: its keys, whether a joystick is attached and its values, whether
// its flip is a loss, and the time of day that a TIME line sets before it.
struct ReplayFrame {
    uint8_t keys[256];
    JoystickState joystick;
    bool joystickAttached;
    bool loss;
    bool setTime;
    int64_t time;
};
void ReplayFrameAt(const ReplayScript& script, uint64_t frame, ReplayFrame* out);
