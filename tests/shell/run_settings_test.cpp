// Every setting of the file reaches the game and comes back: a field the shell forgot to apply
// or to read back would be silently never saved.
#include "shell/run_settings.h"

#include <gtest/gtest.h>

#include "platform/settings_file.h"

namespace {

// A value of the setting other than its default, and one the file can hold.
int32_t OtherValue(const SettingDescription& d) {
    if (d.kind == SETTING_SWITCH) return d.defaultValue != 0 ? 0 : 1;
    if (d.kind == SETTING_CHOICE) {
        for (int32_t i = 0; i < d.wordCount; i++) {
            if (d.words[i].value != d.defaultValue) return d.words[i].value;
        }
    }
    const int32_t max = d.max - d.shift, min = d.min - d.shift;
    return d.defaultValue != max ? max : min;
}

TEST(RunSettings, EverySettingIsAppliedAndReadBack) {
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (d.legacy) continue;
        SCOPED_TRACE(d.name);
        Settings s = DefaultSettings();
        if (d.kind == SETTING_KEYS) {
            s.keys[d.action][1] = DIK_F1;
        } else {
            s.*d.field = OtherValue(d);
        }
        ASSERT_FALSE(SameSettings(s, DefaultSettings()));
        ApplySettings(s);
        Settings back = CurrentSettings();
        // The display is read back from where the backend takes it.
        const DisplayChoices shown = g_displayChoices;
        back.windowed = shown.windowed ? 1 : 0;
        back.windowScale = shown.windowScale;
        back.scaling = shown.scaling;
        EXPECT_TRUE(SameSettings(back, s)) << FormatSettings(back);
        ApplySettings(DefaultSettings());
    }
}

}  // namespace
