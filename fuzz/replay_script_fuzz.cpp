// Any replay script (`zebun --play FILE`, a kept game, `zebun-replay --script`): the parser
// either refuses it with a line number or gives a script whose frames read the same whether
// they are asked in order, as a replay does, or one by one from nothing, and whose keys and
// joystick values are all ones the script can name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/replay_script.h"

static bool SameFrame(const ReplayFrame& a, const ReplayFrame& b) {
    return std::memcmp(a.keys, b.keys, sizeof a.keys) == 0 && a.joystick.x == b.joystick.x &&
           a.joystick.y == b.joystick.y &&
           std::memcmp(a.joystick.buttons, b.joystick.buttons, sizeof a.joystick.buttons) == 0 &&
           a.joystickAttached == b.joystickAttached && a.loss == b.loss && a.setTime == b.setTime &&
           (!a.setTime || a.time == b.time);
}

static void CheckFrame(const ReplayScript& script, const ReplayFrame& f) {
    for (int k = 0; k < 256; k++) {
        if (f.keys[k] != 0 && (f.keys[k] != 0x80 || DikName(static_cast<uint8_t>(k)) == nullptr)) {
            std::abort();
        }
    }
    if (f.joystick.x < -1000 || f.joystick.x > 1000 || f.joystick.y < -1000 ||
        f.joystick.y > 1000) {
        std::abort();
    }
    const bool moved = f.joystick.x != 0 || f.joystick.y != 0;
    if (moved && !f.joystickAttached) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReplayScript script;
    std::string error;
    if (!ParseReplayScript(text, &script, &error)) {
        if (error.compare(0, 5, "line ") != 0) std::abort();
        return 0;
    }
    const uint64_t total = script.TotalFrames();
    // In order, as a replay asks; each frame again from a script that has read nothing.
    const uint64_t asked = total < 200 ? total + 2 : 200;
    for (uint64_t frame = 0; frame < asked; frame++) {
        ReplayFrame inOrder;
        ReplayFrameAt(script, frame, &inOrder);
        CheckFrame(script, inOrder);
        ReplayScript fresh;
        if (!ParseReplayScript(text, &fresh, &error)) std::abort();
        ReplayFrame alone;
        ReplayFrameAt(fresh, frame, &alone);
        if (!SameFrame(inOrder, alone)) std::abort();
    }
    // The last frames of a long script, and past its end, from where the cache stands.
    for (uint64_t back = 0; back < 3 && back <= total; back++) {
        ReplayFrame f;
        ReplayFrameAt(script, total - back, &f);
        CheckFrame(script, f);
    }
    return 0;
}
