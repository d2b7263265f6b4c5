// Any "zebun.cfg": the reader never fails, and what it leaves is always a usable set (levels
// and buttons in range, every action with a key, no key for two actions, F12 the program's),
// which the writer puts back into a file that reads the same with nothing said.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/settings_file.h"

static int s_said = 0;
static void Count(const char*) { s_said++; }

static void CheckUsable(const Settings& s) {
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (d.kind == SETTING_KEYS) continue;
        const int32_t v = s.*d.field + d.shift;
        bool named = false;
        for (int32_t w = 0; w < d.wordCount; w++) named = named || d.words[w].value == s.*d.field;
        const bool inRange = d.kind == SETTING_CHOICE ? named : named || (v >= d.min && v <= d.max);
        if (!inRange) std::abort();
    }
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        if (s.keys[a][0] == 0) std::abort();
        for (int32_t k = 0; k < KEY_BINDING_SLOTS; k++) {
            const uint8_t key = s.keys[a][k];
            if (key == 0) continue;
            if (!KeyIsBindable(key) || DikName(key) == nullptr) std::abort();
            for (int32_t b = 0; b < KEY_ACTION_COUNT; b++) {
                for (int32_t j = 0; j < KEY_BINDING_SLOTS; j++) {
                    if ((b != a || j != k) && s.keys[b][j] == key) std::abort();
                }
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings s = DefaultSettings();
    ParseSettings("zebun.cfg", reinterpret_cast<const char*>(data), size, &s, Count);
    CheckUsable(s);
    const std::string text = FormatSettings(s);
    Settings back = DefaultSettings();
    s_said = 0;
    ParseSettings("zebun.cfg", text.data(), text.size(), &back, Count);
    if (s_said != 0 || !SameSettings(s, back)) std::abort();
    return 0;
}
