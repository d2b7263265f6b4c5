// Parsing and stepping through replay scripts.
#include "shell/replay_script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Turns the text of a recording into steps, each a frame count with the keys and joystick held for
// that long, and finds the input of a given frame. ParseReplayScript reads line by line, holding a
// LOSS or TIME back until the next step takes it. ReplayFrameAt walks the steps, adding up their
// counts, and leaves its position in the script's cache fields, so asking for frames in rising
// order does not start from the beginning each time. The sum here is 64-bit because many 32-bit
// counts may exceed 32 bits.
uint64_t ReplayScript::TotalFrames() const {
    uint64_t total = 0;
    for (const ReplayStep& step : steps) total += step.count;
    return total;
}

// The whole text must be a decimal number within min .. max: "12x" fails because end stops at the
// x. errno is cleared first since strtol sets it on overflow but never resets it. *out is written
// only on success.
static bool ParseInteger(const std::string& text, long min, long max, long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// "0,3" sets buttons[0] and buttons[3] to 0x80. An empty list fails because no item was seen, and
// "0,,3" fails on its empty item.
static bool ParseButtons(const std::string& list, JoystickState* joystick) {
    std::stringstream in(list);
    std::string item;
    bool any = false;
    while (std::getline(in, item, ',')) {
        long b = 0;
        if (!ParseInteger(item, 0, JOY_BUTTON_COUNT - 1, &b)) return false;
        joystick->buttons[b] = 0x80;
        any = true;
    }
    return any;
}

// On failure *error names the line and *out holds whatever was read before it, so the result is
// usable only after a 1.
int32_t ParseReplayScript(const std::string& text, ReplayScript* out, std::string* error) {
    *out = ReplayScript();
    std::stringstream lines(text);
    std::string line;
    bool pendingLoss = false;
    bool pendingTime = false;
    int64_t time = 0;
    for (int lineNumber = 1; std::getline(lines, line); lineNumber++) {
        // A comment may follow words on the same line. Lines left empty are skipped but still
        // counted, so the numbers in messages match the file.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::stringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        if (tokens.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        if (tokens[0] == "TIME") {
            errno = 0;
            char* end = nullptr;
            const long long t = tokens.size() == 2 ? strtoll(tokens[1].c_str(), &end, 10) : 0;
            // The word count is tested first: unless it is 2, end is still null and tokens[1] may
            // not exist.
            if (tokens.size() != 2 || errno != 0 || end == tokens[1].c_str() || *end != '\0') {
                *error = where + "TIME takes one number, the time of day in seconds";
                return 0;
            }
            // Before the first step TIME sets the starting clock; later it waits for the next
            // step. Of several in a row the last counts.
            if (out->steps.empty()) {
                out->timeGiven = true;
                out->time = t;
            } else {
                pendingTime = true;
                time = t;
            }
            continue;
        }
        if (tokens[0] == "SETTINGS") {
            if (!out->steps.empty()) {
                *error = where + "SETTINGS must come before the first step";
                return 0;
            }
            for (size_t i = 1; i < tokens.size(); i++) {
                const size_t eq = tokens[i].find('=');
                if (eq == std::string::npos || eq == 0) {
                    *error = where + "SETTINGS takes name=value words, not \"" + tokens[i] + "\"";
                    return 0;
                }
                // Rewritten as one setting per line for ParseSettings: "music=3" becomes "music =
                // 3". Several SETTINGS lines add up.
                out->settings += tokens[i].substr(0, eq) + " = " + tokens[i].substr(eq + 1) + "\n";
            }
            continue;
        }
        if (tokens[0] == "JOY" || tokens[0] == "LOSS") {
            if (tokens.size() > 1) {
                *error = where + tokens[0] + " stands alone on its line";
                return 0;
            }
            // LOSS may stand anywhere, even before the first step; repeated ones before the same
            // step count as one.
            if (tokens[0] == "LOSS") {
                pendingLoss = true;
            } else if (!out->steps.empty()) {
                *error = where + "JOY must come before the first step";
                return 0;
            } else {
                out->joystick = true;
            }
            continue;
        }

        ReplayStep step;
        long count = 0;
        // A count of 0 is allowed: such a step runs no frame but can still carry a LOSS or TIME.
        // The upper limit fits the 32-bit count.
        if (!ParseInteger(tokens[0], 0, 100000000, &count)) {
            *error = where + "a step starts with its frame count, not \"" + tokens[0] + "\"";
            return 0;
        }
        step.count = static_cast<uint32_t>(count);
        for (size_t i = 1; i < tokens.size(); i++) {
            const std::string& t = tokens[i];
            if (t.compare(0, 3, "JX=") == 0 || t.compare(0, 3, "JY=") == 0 ||
                t.compare(0, 3, "JB=") == 0) {
                if (!out->joystick) {
                    *error = where + t + " needs a JOY line before the first step";
                    return 0;
                }
                const std::string value = t.substr(3);
                long v = 0;
                // The second letter tells the three prefixes apart; v stays 0 for JB, whose
                // buttons go straight into the step.
                bool ok = t[1] == 'B' ? ParseButtons(value, &step.joystick)
                                      : ParseInteger(value, -1000, 1000, &v);
                if (!ok) {
                    *error = where + "bad joystick value \"" + t + "\"";
                    return 0;
                }
                if (t[1] == 'X') step.joystick.x = static_cast<int32_t>(v);
                if (t[1] == 'Y') step.joystick.y = static_cast<int32_t>(v);
                continue;
            }
            const uint8_t code = DikFromName(t.c_str());
            if (code == 0) {
                *error = where + "unknown key \"" + t + "\"";
                return 0;
            }
            step.keys.push_back(code);
        }
        // The step takes over what was pending, and the flags are cleared so that the next step
        // does not repeat it. step.time means something only when timeBefore is set.
        step.lossBefore = pendingLoss;
        pendingLoss = false;
        step.timeBefore = pendingTime;
        step.time = time;
        pendingTime = false;
        out->steps.push_back(step);
    }
    // A LOSS after the last step has no step to belong to.
    out->lossAtEnd = pendingLoss;
    return 1;
}

// With steps of 3 and 2 frames, frame 4 is past the first (4 < 0 + 3 fails), start becomes 3, and
// 4 < 3 + 2 picks the second. The cache fields are changed although the script is const.
void ReplayFrameAt(const ReplayScript& script, uint64_t frame, ReplayFrame* out) {
    memset(out, 0, sizeof(*out));
    size_t index = 0;
    uint64_t start = 0;
    bool lossPending = false;
    bool timePending = false;
    int64_t time = 0;
    // The cached position serves only frames at or after its start; an earlier frame walks again
    // from step 0.
    if (frame >= script.cacheStart && script.cacheStep <= script.steps.size()) {
        index = script.cacheStep;
        start = script.cacheStart;
        lossPending = script.cacheLoss;
        timePending = script.cacheTimeSet;
        time = script.cacheTime;
    }
    for (; index < script.steps.size(); index++) {
        const ReplayStep& step = script.steps[index];
        // Stored before this step's own LOSS and TIME are merged in, so that a later call resuming
        // here merges them again and gets the same answer.
        script.cacheStep = index;
        script.cacheStart = start;
        script.cacheLoss = lossPending;
        script.cacheTimeSet = timePending;
        script.cacheTime = time;
        // A LOSS or TIME before an empty step waits for the next frame that runs.
        lossPending = lossPending || step.lossBefore;
        if (step.timeBefore) {
            timePending = true;
            time = step.time;
        }
        if (frame < start + step.count) {
            for (uint8_t code : step.keys) out->keys[code] = 0x80;
            out->joystick = step.joystick;
            // Reported only in the first frame of the step; the keys and joystick hold for all of
            // it.
            out->loss = lossPending && frame == start;
            out->setTime = timePending && frame == start;
            out->time = time;
            return;
        }
        // A step that ran frames has used up its events. In LOSS, 0, 5 Z the empty step keeps the
        // loss pending, and the first frame of 5 Z reports it.
        if (step.count > 0) {
            lossPending = false;
            timePending = false;
        }
        start += step.count;
    }
    // Past the end index equals steps.size(), which the <= in the cache test accepts, so further
    // calls skip the loop.
    script.cacheStep = index;
    script.cacheStart = start;
    script.cacheLoss = lossPending;
    script.cacheTimeSet = timePending;
    script.cacheTime = time;
    // Here start is the total, so a loss at the end shows only in the frame right after the last
    // one.
    out->loss = (lossPending || script.lossAtEnd) && frame == start;
}
