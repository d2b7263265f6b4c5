// Parsing and stepping through replay scripts.
#include "shell/replay_script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/settings_file.h"

// Adds up the counts in 64 bits, since each step alone can hold up to UINT32_MAX frames after
// merging. It walks the whole step list on every call.
uint64_t ReplayScript::TotalFrames() const {
    uint64_t total = 0;
    for (const ReplayStep& step : steps) total += step.count;
    return total;
}

// Accepts text only when all of it is one decimal number within min..max, and leaves `out`
// untouched otherwise. The empty check matters: strtol on "" gives 0 with `end` at the terminator,
// so "JX=" would pass as 0.
static bool ParseInteger(const std::string& text, long min, long max, long* out) {
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < min || v > max) return false;
    *out = v;
    return true;
}

// Marks each button of a comma-separated list in `held`. An empty list fails because `any` stays
// false, and so does an empty item, as in "1,,2". On failure, buttons read earlier stay marked, so
// the caller must drop the step.
static bool ParseButtons(const std::string& list, bool held[JOY_BUTTON_COUNT]) {
    std::stringstream in(list);
    std::string item;
    bool any = false;
    while (std::getline(in, item, ',')) {
        long b = 0;
        if (!ParseInteger(item, 0, JOY_BUTTON_COUNT - 1, &b)) return false;
        held[b] = true;
        any = true;
    }
    return any;
}

namespace {

// What one step line holds, before it goes into the pool.
struct StepInput {
    std::vector<uint8_t> keys;  // sorted, each once
    std::vector<uint8_t> buttons;
    int32_t x = 0, y = 0;
};

// Stores one step: its key codes, then its buttons, then four bytes of x and y, appended to the
// pool at the offset kept in `at`. ReplayFrameAt reads them back in that order, so the two must
// change together.
void AddStep(ReplayScript* out, uint32_t count, uint8_t flags, const StepInput& in) {
    // A centred stick takes no room in the pool; ReplayFrameAt then leaves x and y at the zeros it
    // starts from.
    const bool stick = in.x != 0 || in.y != 0;
    // A step that holds what the one before held, with nothing happening at its start, only
    // lengthens that one: a run of equal lines costs nothing.
    if (!out->steps.empty() && flags == 0) {
        ReplayStep& last = out->steps.back();
        const uint8_t* held = out->pool.data() + last.at;
        const bool lastStick = (last.flags & STEP_STICK) != 0;
        // The sizes are compared first, so std::equal stays within the bytes of the last step. The
        // flags of that step, apart from STEP_STICK, do not matter here: a loss or a time acts on
        // its first frame, which lengthening does not move.
        bool same = last.keyCount == in.keys.size() && last.buttonCount == in.buttons.size() &&
                    lastStick == stick && std::equal(in.keys.begin(), in.keys.end(), held) &&
                    std::equal(in.buttons.begin(), in.buttons.end(), held + last.keyCount);
        if (same && stick) {
            const uint8_t* xy = held + last.keyCount + last.buttonCount;
            same = static_cast<int16_t>(xy[0] | xy[1] << 8) == in.x &&
                   static_cast<int16_t>(xy[2] | xy[3] << 8) == in.y;
        }
        // The sum is made in 64 bits so that it cannot wrap. With lines of 100000000 equal frames,
        // 42 fit in one step (4200000000) and the 43rd starts a new one.
        if (same && static_cast<uint64_t>(last.count) + count <= UINT32_MAX) {
            last.count += count;
            return;
        }
    }
    ReplayStep step;
    step.count = count;
    step.at = static_cast<uint32_t>(out->pool.size());
    // Fits in a byte: the parser refuses key code 0, so at most 255 different codes can be held.
    step.keyCount = static_cast<uint8_t>(in.keys.size());
    step.buttonCount = static_cast<uint8_t>(in.buttons.size());
    step.flags = static_cast<uint8_t>(flags | (stick ? STEP_STICK : 0));
    out->pool.insert(out->pool.end(), in.keys.begin(), in.keys.end());
    out->pool.insert(out->pool.end(), in.buttons.begin(), in.buttons.end());
    if (stick) {
        // Low byte first: -1000 is 0xFC18 in 16 bits and is stored as 0x18, 0xFC. The cast to
        // int16_t when reading brings the sign back.
        for (int32_t v : {in.x, in.y}) {
            const uint16_t u = static_cast<uint16_t>(static_cast<int16_t>(v));
            out->pool.push_back(static_cast<uint8_t>(u));
            out->pool.push_back(static_cast<uint8_t>(u >> 8));
        }
    }
    out->steps.push_back(step);
}

}  // namespace

int32_t ParseReplayScript(const std::string& text, ReplayScript* out, std::string* error) {
    return ParseReplayScript(text.data(), text.size(), out, error);
}

// Reads the text line by line in one pass; it needs no terminating zero. Lines that are not steps
// change either the start state (before the first step line) or `pending`, which the next step of
// at least one frame takes. After an error, `out` holds whatever was read up to that line.
int32_t ParseReplayScript(const char* text, size_t size, ReplayScript* out, std::string* error) {
    *out = ReplayScript();
    // Flags of lines that wait for the next step that runs: a step of 0 frames keeps nothing,
    // so it passes them on.
    uint8_t pending = 0;
    bool lossLine = false;  // a LOSS line since the last step line
    bool stepSeen = false;
    // The joystick's state at the current line, against which JX, JY and JB are checked.
    bool attached = false;
    int64_t time = 0;
    std::vector<std::string> tokens;
    StepInput in;
    bool keyHeld[256];
    bool buttonHeld[JOY_BUTTON_COUNT];
    size_t lineStart = 0;
    for (int lineNumber = 1; lineStart < size; lineNumber++) {
        const char* begin = text + lineStart;
        const char* newline = static_cast<const char*>(std::memchr(begin, '\n', size - lineStart));
        const char* end = newline != nullptr ? newline : text + size;
        // Must be worked out before a '#' shortens `end`, or the next pass would start inside the
        // comment. Without a final newline it becomes size + 1, which ends the loop.
        lineStart = static_cast<size_t>(end - text) + 1;
        const char* hash = static_cast<const char*>(std::memchr(begin, '#', end - begin));
        if (hash != nullptr) end = hash;
        tokens.clear();
        for (const char* p = begin; p < end;) {
            while (p < end && std::isspace(static_cast<unsigned char>(*p))) p++;
            const char* word = p;
            while (p < end && !std::isspace(static_cast<unsigned char>(*p))) p++;
            if (p > word) tokens.emplace_back(word, p);
        }
        if (tokens.empty()) continue;
        const auto where = [lineNumber] { return "line " + std::to_string(lineNumber) + ": "; };

        if (tokens[0] == "TIME") {
            errno = 0;
            char* stop = nullptr;
            const long long t = tokens.size() == 2 ? strtoll(tokens[1].c_str(), &stop, 10) : 0;
            if (tokens.size() != 2 || errno != 0 || stop == tokens[1].c_str() || *stop != '\0') {
                *error = where() + "TIME takes one number, the time of day in seconds";
                return 0;
            }
            // Before the first step line the last TIME wins and becomes the time of the whole run.
            // Later, two TIME lines ahead of the same step also leave only the second, since
            // `time` is a single slot.
            if (!stepSeen) {
                out->timeGiven = true;
                out->time = t;
            } else {
                pending |= STEP_TIME;
                time = t;
            }
            continue;
        }
        if (tokens[0] == "SETTINGS") {
            if (stepSeen) {
                *error = where() + "SETTINGS must come before the first step";
                return 0;
            }
            for (size_t i = 1; i < tokens.size(); i++) {
                const size_t eq = tokens[i].find('=');
                if (eq == std::string::npos || eq == 0) {
                    *error = where() + "SETTINGS takes name=value words, not \"" +
                             Shown(tokens[i]) + "\"";
                    return 0;
                }
                // Split at the first '=', so a value may itself contain one or be empty. Names and
                // values are not checked here, and several SETTINGS lines add up.
                out->settings += tokens[i].substr(0, eq) + " = " + tokens[i].substr(eq + 1) + "\n";
            }
            continue;
        }
        if (tokens[0] == "JOY" || tokens[0] == "NOJOY" || tokens[0] == "LOSS") {
            if (tokens.size() > 1) {
                *error = where() + tokens[0] + " stands alone on its line";
                return 0;
            }
            if (tokens[0] == "LOSS") {
                pending |= STEP_LOSS;
                lossLine = true;
            } else if (!stepSeen) {
                attached = tokens[0] == "JOY";
                out->joystick = attached;
            } else {
                attached = tokens[0] == "JOY";
                // Both flags are cleared first so that the last line wins. ReplayFrameAt applies
                // attach and then detach, so NOJOY followed by JOY would end detached if both
                // stayed set.
                pending = static_cast<uint8_t>((pending & ~(STEP_ATTACH | STEP_DETACH)) |
                                               (attached ? STEP_ATTACH : STEP_DETACH));
            }
            continue;
        }

        long count = 0;
        // The upper limit keeps the count well inside the uint32_t it is cast to below.
        if (!ParseInteger(tokens[0], 0, 100000000, &count)) {
            *error =
                where() + "a step starts with its frame count, not \"" + Shown(tokens[0]) + "\"";
            return 0;
        }
        std::memset(keyHeld, 0, sizeof keyHeld);
        std::memset(buttonHeld, 0, sizeof buttonHeld);
        in.x = 0;
        in.y = 0;
        for (size_t i = 1; i < tokens.size(); i++) {
            const std::string& t = tokens[i];
            if (t.compare(0, 3, "JX=") == 0 || t.compare(0, 3, "JY=") == 0 ||
                t.compare(0, 3, "JB=") == 0) {
                if (!attached) {
                    *error = where() + Shown(t) + " needs a JOY line before it";
                    return 0;
                }
                const std::string value = t.substr(3);
                long v = 0;
                // The letter after the J picks the kind of value. For JB the result goes straight
                // into buttonHeld and `v` stays 0.
                bool ok = t[1] == 'B' ? ParseButtons(value, buttonHeld)
                                      : ParseInteger(value, -1000, 1000, &v);
                if (!ok) {
                    *error = where() + "bad joystick value \"" + Shown(t) + "\"";
                    return 0;
                }
                if (t[1] == 'X') in.x = static_cast<int32_t>(v);
                if (t[1] == 'Y') in.y = static_cast<int32_t>(v);
                continue;
            }
            const uint8_t code = DikFromName(t.c_str());
            if (code == 0) {
                *error = where() + "unknown key \"" + Shown(t) + "\"";
                return 0;
            }
            keyHeld[code] = true;
        }
        // Set even for a step of 0 frames: such a line still ends the part where SETTINGS is
        // allowed and TIME and JOY describe the start.
        stepSeen = true;
        lossLine = false;
        if (count == 0) continue;  // shows nothing; what waited waits on
        in.keys.clear();
        // Going through the codes in order gives a sorted list without repeats, so "UP Z" and "Z
        // UP" compare equal in AddStep and can merge.
        for (int k = 0; k < 256; k++) {
            if (keyHeld[k]) in.keys.push_back(static_cast<uint8_t>(k));
        }
        in.buttons.clear();
        for (int b = 0; b < JOY_BUTTON_COUNT; b++) {
            if (buttonHeld[b]) in.buttons.push_back(static_cast<uint8_t>(b));
        }
        // One entry for each step that carries STEP_TIME, in step order. A step with flags is
        // never merged into the one before, so the flag and its entry stay paired.
        if (pending & STEP_TIME) out->times.push_back(time);
        AddStep(out, static_cast<uint32_t>(count), pending, in);
        pending = 0;
    }
    // The first ReplayFrameAt starts from the cache, not from `joystick`, so without this a script
    // opening with JOY would begin detached.
    out->cacheAttached = out->joystick;
    // The two differ when a step of 0 frames follows: LOSS and then "0 UP" at the end clears
    // `lossLine` but leaves the loss in `pending`.
    out->lossAtEnd = lossLine;
    out->lossPending = (pending & STEP_LOSS) != 0;
    // What was reserved while growing is given back.
    out->steps.shrink_to_fit();
    out->pool.shrink_to_fit();
    out->times.shrink_to_fit();
    return 1;
}

// Walks the steps from the cached position, or from the start when an earlier frame is asked for.
// The script is const but its cache is written, so two threads must not call this on one script at
// once.
void ReplayFrameAt(const ReplayScript& script, uint64_t frame, ReplayFrame* out) {
    memset(out, 0, sizeof(*out));
    size_t index = 0;
    uint64_t start = 0;
    bool lossPending = false;
    bool timePending = false;
    int64_t time = 0;
    size_t timeIndex = 0;
    bool attached = script.joystick;
    // cacheStep may equal the number of steps: that is the position saved after running past the
    // end.
    if (frame >= script.cacheStart && script.cacheStep <= script.steps.size()) {
        index = script.cacheStep;
        start = script.cacheStart;
        lossPending = script.cacheLoss;
        timePending = script.cacheTimeSet;
        time = script.cacheTime;
        timeIndex = script.cacheTimeIndex;
        attached = script.cacheAttached;
    }
    for (; index < script.steps.size(); index++) {
        const ReplayStep& step = script.steps[index];
        // Saved before this step's flags are applied, because the next call may enter the same
        // step and apply them again. Saved afterwards, `timeIndex` would move on with every frame
        // of a step that has STEP_TIME.
        script.cacheStep = index;
        script.cacheStart = start;
        script.cacheLoss = lossPending;
        script.cacheTimeSet = timePending;
        script.cacheTime = time;
        script.cacheTimeIndex = timeIndex;
        script.cacheAttached = attached;
        lossPending = lossPending || (step.flags & STEP_LOSS) != 0;
        if (step.flags & STEP_TIME) {
            timePending = true;
            time = timeIndex < script.times.size() ? script.times[timeIndex] : 0;
            timeIndex++;
        }
        if (step.flags & STEP_ATTACH) attached = true;
        if (step.flags & STEP_DETACH) attached = false;
        // With steps of 10 and 5 frames, frame 9 is in the first; frame 10 fails 10 < 10, `start`
        // becomes 10, and 10 < 15 finds the second.
        if (frame < start + step.count) {
            const uint8_t* held = script.pool.data() + step.at;
            for (uint8_t k = 0; k < step.keyCount; k++) out->keys[held[k]] = 0x80;
            held += step.keyCount;
            for (uint8_t b = 0; b < step.buttonCount; b++) out->joystick.buttons[held[b]] = 0x80;
            held += step.buttonCount;
            if (step.flags & STEP_STICK) {
                out->joystick.x = static_cast<int16_t>(held[0] | held[1] << 8);
                out->joystick.y = static_cast<int16_t>(held[2] | held[3] << 8);
            }
            out->joystickAttached = attached;
            // Loss and time are reported on the first frame of the step only, while the keys and
            // the joystick hold for all of it.
            out->loss = lossPending && frame == start;
            out->setTime = timePending && frame == start;
            out->time = time;
            return;
        }
        lossPending = false;
        timePending = false;
        start += step.count;
    }
    // Past the last step: the end position is kept so that later frames skip the walk. Such frames
    // hold no keys, only the last attached state.
    script.cacheStep = index;
    script.cacheStart = start;
    script.cacheLoss = lossPending;
    script.cacheTimeSet = timePending;
    script.cacheTime = time;
    script.cacheTimeIndex = timeIndex;
    script.cacheAttached = attached;
    out->joystickAttached = attached;
    // A loss that no step took up shows once, on the frame right after the last step, whose number
    // equals TotalFrames().
    out->loss = (script.lossPending || script.lossAtEnd) && frame == start;
}
