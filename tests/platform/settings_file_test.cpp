// The settings file: what is written reads back the same, bad lines are skipped or refused
// with one line naming the file and the line, and a file that cannot be written or read
// costs nothing.
#include "platform/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/workdir.h"

namespace {

std::vector<std::string> s_said;
void Collect(const char* line) { s_said.emplace_back(line); }

Settings Parse(const std::string& text) {
    s_said.clear();
    Settings s = DefaultSettings();
    ParseSettings("zebun.cfg", text.data(), text.size(), &s, Collect);
    return s;
}

std::string Said() {
    std::string all;
    for (const std::string& l : s_said) all += l + "\n";
    return all;
}

TEST(Settings, EveryValueReadsBackAsWritten) {
    std::vector<Settings> cases(5, DefaultSettings());
    cases[1].musicLevel = 0;
    cases[1].effectLevel = 1;
    cases[1].popupsOn = 1;
    cases[2].joyButtonZ = 7;
    cases[2].joyButtonC = 7;  // one button for both is allowed, as on the joystick page
    cases[3].keys[0][0] = DIK_W;
    cases[3].keys[0][1] = DIK_NUMPAD8;
    cases[3].keys[4][0] = DIK_SPACE;
    cases[3].keys[4][1] = DIK_Z;
    cases[3].keys[6][0] = DIK_NUMPADENTER;
    cases[4].windowed = true;
    cases[4].windowScale = 3;
    cases[4].scaling = DISPLAY_SCALING_STRETCH;
    cases[4].difficulty = 2;  // hard
    cases[3].difficulty = 0;  // easy
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(i);
        const std::string text = FormatSettings(cases[i]);
        const Settings back = Parse(text);
        EXPECT_TRUE(SameSettings(back, cases[i])) << text;
        EXPECT_TRUE(s_said.empty()) << Said();
        // Each setting line follows a comment that explains it.
        std::string previous;
        size_t pos = 0, lines = 0;
        while (pos < text.size()) {
            const size_t end = text.find('\n', pos);
            const std::string line = text.substr(pos, end - pos);
            if (!line.empty() && line[0] != '#') {
                EXPECT_EQ(previous.compare(0, 2, "# "), 0) << line;
                lines++;
            }
            EXPECT_LE(line.size(), 92u) << line;
            previous = line;
            pos = end + 1;
        }
        EXPECT_EQ(lines, static_cast<size_t>(SETTING_COUNT - 2)) << "all but the two old names";
    }
}

// The README's table of the settings is the one the descriptions make.
TEST(Settings, TheReadmeShowsEverySetting) {
    std::ifstream in(ZEBUN_SOURCE_DIR "/README.md");
    ASSERT_TRUE(in.good());
    const std::string readme((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::string table = SettingsReadmeTable();
    EXPECT_NE(readme.find(table), std::string::npos)
        << "README.md should hold this table of the settings:\n"
        << table;
}

TEST(Settings, NoFileIsTheDefaults) {
    ScopedWorkdir dir;
    Settings s = DefaultSettings();
    EXPECT_EQ(ReadSettingsFile("zebun.cfg", &s), SETTINGS_ABSENT);
    EXPECT_TRUE(SameSettings(s, DefaultSettings()));
    // Today's defaults: full levels, pop-ups off, buttons 0 and 1, the game's own keys.
    EXPECT_EQ(s.musicLevel, 211);
    EXPECT_EQ(s.effectLevel, 211);
    EXPECT_EQ(s.popupsOn, 0);
    EXPECT_EQ(s.joyButtonZ, 0);
    EXPECT_EQ(s.joyButtonC, 1);
    EXPECT_EQ(s.difficulty, 1);  // normal
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        EXPECT_EQ(s.keys[a][0], KEY_ACTIONS[a]);
        EXPECT_EQ(s.keys[a][1], 0);
    }
    EXPECT_FALSE(s.windowed);
    EXPECT_EQ(s.windowScale, 0);
}

TEST(Settings, BadLinesAreSkippedOrClampedOneLineEach) {
    const struct {
        const char* text;
        const char* said;  // empty: nothing said
        int32_t music;     // what music is afterwards
    } cases[] = {
        {"music = 300\n", "zebun.cfg:1: music: 300 is out of range (0 to 211); using 211", 211},
        {"music = -5\n", "zebun.cfg:1: music: -5 is out of range (0 to 211); using 0", 0},
        {"\n# c\nmusic = loud\n", "zebun.cfg:3: music: \"loud\" is not a number", 211},
        {"music 100\n", "zebun.cfg:1: \"music 100\" is not \"name = value\"; line skipped", 211},
        {"volume = 3\n", "zebun.cfg:1: unknown setting \"volume\"; line skipped", 211},
        {"music = 99999999999999999999\n", "zebun.cfg:1: music: \"9999", 211},
        {"music = 100 # quieter\r\n", "", 100},
        {"popups = maybe\nmusic=12\n", "zebun.cfg:1: popups: \"maybe\" is not on or off", 12},
        {"scaling = blurry\n", "zebun.cfg:1: scaling: \"blurry\" is not sharp, smooth", 211},
        {"window_scale = 40\n", "zebun.cfg:1: window_scale: 40 is out of range (1 to 16)", 211},
        {"joystick_fire = 9\n", "zebun.cfg:1: joystick_fire: 9 is out of range (0 to 7)", 211},
        {"difficulty = medium\n",
         "zebun.cfg:1: difficulty: \"medium\" is not easy, normal or hard; line skipped", 211},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Settings s = Parse(c.text);
        EXPECT_EQ(s.musicLevel, c.music);
        if (c.said[0] == '\0') {
            EXPECT_TRUE(s_said.empty()) << Said();
        } else {
            ASSERT_EQ(s_said.size(), 1u) << Said();
            EXPECT_EQ(s_said[0].compare(0, std::strlen(c.said), c.said), 0) << s_said[0];
        }
    }
    // A NUL byte spoils only its line.
    const std::string withNul("mu\0sic = 5\nmusic = 7\n", 21);
    const Settings s = Parse(withNul);
    EXPECT_EQ(s.musicLevel, 7);
    ASSERT_EQ(s_said.size(), 1u);
    EXPECT_EQ(s_said[0].compare(0, 12, "zebun.cfg:1:"), 0) << s_said[0];
}

// The file numbers the buttons 1 to 8, as the joystick page does; a file (or a recording) of
// the first names, numbered 0 to 7, keeps its meaning, and is written back in the new names.
TEST(Settings, ButtonsKeepTheirMeaningUnderBothNames) {
    const struct {
        const char* text;
        int32_t fire, weapon;  // as the game counts them, 0 to 7
        const char* said;
    } cases[] = {
        {"joystick_fire_button = 1\njoystick_weapon_button = 8\n", 0, 7, ""},
        {"joystick_fire = 0\njoystick_weapon = 7\n", 0, 7, ""},
        {"joystick_fire = 3\n", 3, 1, ""},
        {"joystick_fire_button = 3\n", 2, 1, ""},
        {"joystick_fire_button = 0\n", 0, 1,
         "zebun.cfg:1: joystick_fire_button: 0 is out of range (1 to 8); using 1"},
        {"joystick_weapon = 8\n", 0, 7,
         "zebun.cfg:1: joystick_weapon: 8 is out of range (0 to 7); using 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Settings s = Parse(c.text);
        EXPECT_EQ(s.joyButtonZ, c.fire);
        EXPECT_EQ(s.joyButtonC, c.weapon);
        EXPECT_EQ(Said(), c.said[0] == '\0' ? "" : std::string(c.said) + "\n");
        const std::string written = FormatSettings(s);
        EXPECT_NE(written.find("\njoystick_fire_button = " + std::to_string(c.fire + 1) + "\n"),
                  std::string::npos)
            << written;
        EXPECT_EQ(written.find("joystick_fire ="), std::string::npos) << written;
    }
}

TEST(Settings, KeyLinesThatCannotBeUsedAreRefused) {
    const struct {
        const char* text;
        const char* said;  // the start of the one line said; empty: accepted
        int32_t action;
        uint8_t key0, key1;  // the action's keys afterwards
    } cases[] = {
        {"key_fire = SPACE\n", "", 4, DIK_SPACE, 0},
        {"key_fire = space, z\n", "", 4, DIK_SPACE, DIK_Z},
        // Order does not matter: fire takes C once weapon has moved away from it.
        {"key_fire = C\nkey_weapon = X\n", "", 4, DIK_C, 0},
        {"key_fire =\n", "zebun.cfg:1: key_fire: no key given", 4, DIK_Z, 0},
        {"key_fire = F12\n", "zebun.cfg:1: key_fire: F12 belongs to the program", 4, DIK_Z, 0},
        {"key_confirm = ALT+RETURN\n", "zebun.cfg:1: key_confirm: \"ALT+RETURN\" is no key", 6,
         DIK_RETURN, 0},
        {"key_up = W W\n", "zebun.cfg:1: key_up: W is given twice", 0, DIK_UP, 0},
        {"key_up = W A S\n", "zebun.cfg:1: key_up: at most 2 keys", 0, DIK_UP, 0},
        {"key_up = NOSUCHKEY\n", "zebun.cfg:1: key_up: \"NOSUCHKEY\" is no key name", 0, DIK_UP, 0},
        // A key another action keeps: the file's line gives way, the action keeps its key.
        {"key_fire = C\n", "zebun.cfg:1: key_fire: C is already the key of weapon", 4, DIK_Z, 0},
        // Two lines for one key: the later is refused.
        {"key_up = W\nkey_down = S W\n", "zebun.cfg:2: key_down: W is already the key of up", 1,
         DIK_DOWN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Settings s = Parse(c.text);
        EXPECT_EQ(s.keys[c.action][0], c.key0);
        EXPECT_EQ(s.keys[c.action][1], c.key1);
        if (c.said[0] == '\0') {
            EXPECT_TRUE(s_said.empty()) << Said();
        } else {
            ASSERT_EQ(s_said.size(), 1u) << Said();
            EXPECT_EQ(s_said[0].compare(0, std::strlen(c.said), c.said), 0) << s_said[0];
        }
        // Whatever was refused, every action has a key and no key serves two.
        for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
            EXPECT_NE(s.keys[a][0], 0) << a;
            for (int32_t b = a + 1; b < KEY_ACTION_COUNT; b++) {
                for (uint8_t k : s.keys[a]) {
                    if (k == 0) continue;
                    EXPECT_NE(k, s.keys[b][0]);
                    EXPECT_NE(k, s.keys[b][1]);
                }
            }
        }
    }
}

TEST(Settings, BindingsSetTheActionKeysOnly) {
    uint8_t saved[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
    std::memcpy(saved, g_keyBindings, sizeof saved);
    const Settings s = Parse("key_fire = SPACE LCONTROL\nkey_up = W\n");
    std::memcpy(g_keyBindings, s.keys, sizeof g_keyBindings);
    uint8_t raw[256] = {}, keys[256];
    raw[DIK_LCONTROL] = 0x80;
    raw[DIK_Z] = 0x80;     // Z is no longer fire
    raw[DIK_DOWN] = 0x80;  // down keeps its key
    ApplyKeyBindings(raw, keys);
    EXPECT_EQ(keys[DIK_Z], 0x80) << "fire is held through LCONTROL";
    EXPECT_EQ(keys[DIK_DOWN], 0x80);
    EXPECT_EQ(keys[DIK_UP], 0);
    raw[DIK_LCONTROL] = 0;
    raw[DIK_W] = 0x80;
    ApplyKeyBindings(raw, keys);
    EXPECT_EQ(keys[DIK_Z], 0) << "Z alone does not fire";
    EXPECT_EQ(keys[DIK_UP], 0x80);
    std::memcpy(g_keyBindings, saved, sizeof saved);
}

TEST(Settings, FileRoundTripAndAnUnwritableFolder) {
    ScopedWorkdir dir;
    Settings s = DefaultSettings();
    s.musicLevel = 42;
    s.keys[5][0] = DIK_X;
    ASSERT_EQ(WriteSettingsFile("zebun.cfg", s), 1);
    Settings back = DefaultSettings();
    ASSERT_EQ(ReadSettingsFile("zebun.cfg", &back), SETTINGS_READ);
    EXPECT_TRUE(SameSettings(back, s));

    // A folder that cannot take the file (here: a file stands where it should be, which
    // holds for every user): 0, said, and nothing half-written anywhere.
    std::ofstream("notafolder") << "x";
    testing::internal::CaptureStderr();
    EXPECT_EQ(WriteSettingsFile("notafolder/zebun.cfg", s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("notafolder/zebun.cfg could not be written"), std::string::npos) << err;
    // A settings "file" that is a folder cannot be read: said, and the caller must not
    // overwrite it.
    mkdir("cfgdir", 0700);
    testing::internal::CaptureStderr();
    Settings other = DefaultSettings();
    EXPECT_EQ(ReadSettingsFile("cfgdir", &other), SETTINGS_UNREADABLE);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cfgdir cannot be read"),
              std::string::npos);
    EXPECT_TRUE(SameSettings(other, DefaultSettings()));
}

// A byte-order mark before the first line, as some editors write one, is no part of it.
TEST(Settings, AByteOrderMarkIsNoPartOfTheFirstLine) {
    ScopedWorkdir dir;
    std::ofstream("zebun.cfg") << "\xEF\xBB\xBFmusic = 100\npopups = on\n";
    Settings s = DefaultSettings();
    testing::internal::CaptureStderr();
    ASSERT_EQ(ReadSettingsFile("zebun.cfg", &s), SETTINGS_READ);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s.musicLevel, 100);
    EXPECT_EQ(s.popupsOn, 1);
}

}  // namespace
