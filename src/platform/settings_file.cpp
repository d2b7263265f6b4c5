// Reading and writing "zebun.cfg", after the table of its settings.
#include "platform/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// The 0 lies below window_scale's smallest number, so no typed number can mean auto: "window_scale
// = 0" is out of range and becomes 1.
const SettingWord kAutoWord[] = {{"auto", 0}};
// The values are those of the field `windowed`, so "window" is 1. The default 0 is therefore
// written as "fullscreen".
const SettingWord kDisplayWords[] = {{"window", 1}, {"fullscreen", 0}};
// The values of the game's levels (world/difficulty.h).
const SettingWord kDifficultyWords[] = {{"easy", 0}, {"normal", 1}, {"hard", 2}};
const SettingWord kScalingWords[] = {
    {"sharp", DISPLAY_SCALING_SHARP},
    {"smooth", DISPLAY_SCALING_SMOOTH},
    {"stretch", DISPLAY_SCALING_STRETCH},
};

// A plain number: no words, no action (-1) and no shift, so the file and the field hold the same
// value.
constexpr SettingDescription Number(const char* name, int32_t defaultValue, int32_t min,
                                    int32_t max, int32_t Settings::*field, bool recorded,
                                    const char* comment) {
    // The initialisers go by position, here and in the helpers below, so they must follow the
    // member order of SettingDescription; a new or moved member has to be matched in each of them.
    return {name,    SETTING_NUMBER, defaultValue, min,      max, nullptr, 0,
            comment, field,          -1,           recorded, 0,   false};
}

// A joystick button, numbered 1 to 8 in the file as on the title's joystick page.
constexpr SettingDescription Button(const char* name, int32_t defaultValue,
                                    int32_t Settings::*field, const char* comment) {
    // The range counts as the file does, the default as the field does. With the shift of 1, the
    // default 0 is written as "1", and a typed "8" is stored as 7.
    return {name,    SETTING_NUMBER, defaultValue, 1,    8, nullptr, 0,
            comment, field,          -1,           true, 1, false};
}

// The buttons' first names, numbered 0 to 7: a file or a recording that has them keeps its
// meaning.
constexpr SettingDescription OldButton(const char* name, int32_t Settings::*field) {
    // Shift 0 makes "joystick_fire = 2" and "joystick_fire_button = 3" store the same 2 in the
    // same field. The comment is empty because legacy entries are left out of the file and the
    // README's table.
    return {name, SETTING_NUMBER, 0, 0, 7, nullptr, 0, "", field, -1, true, 0, true};
}

// A key setting has no field, as its values live in Settings::keys under `action`. Code that walks
// the table must look at `kind` before it follows `field`, which is null here.
constexpr SettingDescription Keys(const char* name, int32_t action, const char* comment) {
    return {name, SETTING_KEYS, 0, 0, 0, nullptr, 0, comment, nullptr, action, false, 0, false};
}

}  // namespace

std::string Shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (out.size() >= 40) return out + "...";
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// The order is the file's.
constexpr SettingDescription SETTING_DESCRIPTIONS[] = {
    Number("music", SETTINGS_LEVEL_MAX, 0, SETTINGS_LEVEL_MAX, &Settings::musicLevel, true,
           "Music level, as on the title's volume page: 0 is silent, 211 full."),
    Number("effects", SETTINGS_LEVEL_MAX, 0, SETTINGS_LEVEL_MAX, &Settings::effectLevel, true,
           "Effect level: 0 is silent, 211 full."),
    {"popups", SETTING_SWITCH, 0, 0, 1, nullptr, 0,
     "The game's pop-up effects: the words (BANG!, ZAP, OUCH) that fly off a hit.",
     &Settings::popupsOn, -1, true, 0, false},
    {"difficulty", SETTING_CHOICE, 1, 0, 0, kDifficultyWords, 3,
     "The level a game is played at, as chosen beside START on the title: easy, normal or hard.",
     &Settings::difficulty, -1, true, 0, false},
    Button("joystick_fire_button", 0, &Settings::joyButtonZ,
           "Joystick button that fires, 1 to 8 as on the title's joystick page."),
    Button("joystick_weapon_button", 1, &Settings::joyButtonC,
           "Joystick button that changes weapon, 1 to 8."),
    Keys("key_up", 0,
         "Keys that move up, by name (UP, W, SPACE, NUMPAD8, LSHIFT, ...). No key "
         "may serve two actions; Alt+Enter and F12 stay the program's."),
    Keys("key_down", 1, "Keys that move down."),
    Keys("key_left", 2, "Keys that move left."),
    Keys("key_right", 3, "Keys that move right."),
    Keys("key_fire", 4, "Keys that fire."),
    Keys("key_weapon", 5, "Keys that change weapon."),
    Keys("key_confirm", 6, "Keys that confirm on the title, pause the game and leave the ending."),
    {"display", SETTING_CHOICE, 0, 0, 0, kDisplayWords, 2,
     "Start full screen or in a window (Alt+Enter switches while playing).", &Settings::windowed,
     -1, false, 0, false},
    {"window_scale", SETTING_NUMBER, 0, 1, 16, kAutoWord, 1,
     "Window size as a multiple of 640 x 480, or auto: the largest that fits.",
     &Settings::windowScale, -1, false, 0, false},
    {"scaling", SETTING_CHOICE, DISPLAY_SCALING_SHARP, 0, 0, kScalingWords, 3,
     "sharp: whole multiples with black borders, or the next one shrunk smoothly to fill the "
     "height where a whole one would leave over 15 % of it black; smooth: as large as fits, "
     "filtered; stretch: fills the screen.",
     &Settings::scaling, -1, false, 0, false},
    OldButton("joystick_fire", &Settings::joyButtonZ),
    OldButton("joystick_weapon", &Settings::joyButtonC),
};
// The count includes the two legacy entries, so loops that should not see them skip on `legacy`.
// The extern declaration in the header gives this constant and the table external linkage, which a
// constexpr object would otherwise lack.
constexpr int32_t SETTING_COUNT =
    static_cast<int32_t>(sizeof SETTING_DESCRIPTIONS / sizeof SETTING_DESCRIPTIONS[0]);

namespace {

// Adds the program's name and the newline, so a line handed to a `warn` function carries neither.
void WarnStderr(const char* line) { std::fprintf(stderr, "zebun: %s\n", line); }

// Where the reading stands and where its complaints go. ParseSettings owns it and hands it to the
// Read functions, so their messages name the current line without being told it.
struct Reader {
    const char* file;
    void (*warn)(const char*);
    // Raised before a line is looked at, so the first line of the file is 1.
    int32_t line = 0;

    // `this` counts as the first argument, hence 2 and 3 for the format and its values.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        int n = std::snprintf(text, sizeof text, "%s:%d: ", file, line);
        // When the "FILE:LINE: " prefix fails or does not fit, for example with a very long path,
        // the message is written from the start of the buffer without it. This also keeps the size
        // left for vsnprintf from wrapping below zero.
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = 0;
        va_list args;
        va_start(args, format);
        // A message too long for the rest of the buffer is cut, still with its closing zero.
        std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
        va_end(args);
        warn(text);
    }
};

// Dropping '\r' lets a file with CRLF line ends read like any other. A string of blanks alone
// leaves a == b and gives an empty one.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

bool ParseNumber(const std::string& text, long* out) {
    // Eighteen characters hold at most 999999999999999999, which fits a 64-bit long; where long is
    // narrower, errno catches the overflow below.
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up: "12px" stops at 'p' and is refused, not read as 12.
    if (errno != 0 || *end != '\0') return false;
    *out = v;
    return true;
}

// A number in [min, max], clamped with a message; false (skipped) when it is no number.
bool ReadClamped(Reader* r, const std::string& name, const std::string& value, long min, long max,
                 int32_t* out) {
    long v = 0;
    if (!ParseNumber(value, &v)) {
        r->Say("%s: \"%s\" is not a number from %ld to %ld; line skipped", name.c_str(),
               Shown(value).c_str(), min, max);
        return false;
    }
    // The comparison is made on the long, before the narrowing to int32_t, so a huge number is
    // clamped and does not wrap. For music, 300 becomes 211 and -5 becomes 0.
    if (v < min || v > max) {
        const long clamped = v < min ? min : max;
        r->Say("%s: %ld is out of range (%ld to %ld); using %ld", name.c_str(), v, min, max,
               clamped);
        v = clamped;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// The words must match exactly, so "ON" is refused. `*out` is left alone when false is returned.
bool ReadSwitch(const std::string& value, bool* out) {
    if (value == "on" || value == "1" || value == "yes" || value == "true") {
        *out = true;
        return true;
    }
    if (value == "off" || value == "0" || value == "no" || value == "false") {
        *out = false;
        return true;
    }
    return false;
}

std::vector<std::string> Words(const std::string& value) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, so no separate step is needed after the loop.
    for (char c : value + " ") {
        if (c == ' ' || c == '\t' || c == ',') {
            // Separators in a row make no empty words: "X, SPACE" gives two words although a comma
            // and a space stand between them.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// One key line read into `keys`; false (refused, said why) when it cannot be used.
bool ReadKeys(Reader* r, const std::string& name, const std::string& value,
              uint8_t keys[KEY_BINDING_SLOTS]) {
    const std::vector<std::string> words = Words(value);
    if (words.empty()) {
        r->Say("%s: no key given; an action needs one, so the line is refused", name.c_str());
        return false;
    }
    if (words.size() > static_cast<size_t>(KEY_BINDING_SLOTS)) {
        r->Say("%s: at most %d keys; the line is refused", name.c_str(), KEY_BINDING_SLOTS);
        return false;
    }
    // Keys are gathered here and copied out after the last check, so a refused line leaves the
    // caller's `keys` as they were. Slots without a word stay 0, which means no key.
    uint8_t got[KEY_BINDING_SLOTS] = {};
    for (size_t i = 0; i < words.size(); i++) {
        // A word with a '+' gets code 0 without asking DikFromName, so a combination such as
        // LSHIFT+A is refused as no key name.
        const uint8_t code = words[i].find('+') == std::string::npos ? DikFromName(words[i].c_str())
                                                                     : static_cast<uint8_t>(0);
        if (code == 0) {
            r->Say("%s: \"%s\" is no key name; the line is refused", name.c_str(),
                   Shown(words[i]).c_str());
            return false;
        }
        if (!KeyIsBindable(code)) {
            r->Say(
                "%s: %s belongs to the program (Alt+Enter and F12 cannot be bound); the line "
                "is refused",
                name.c_str(), DikName(code));
            return false;
        }
        if (i > 0 && got[0] == code) {
            r->Say("%s: %s is given twice; the line is refused", name.c_str(), DikName(code));
            return false;
        }
        got[i] = code;
    }
    std::memcpy(keys, got, sizeof got);
    return true;
}

bool Shares(const uint8_t a[KEY_BINDING_SLOTS], const uint8_t b[KEY_BINDING_SLOTS], uint8_t* key) {
    for (int32_t i = 0; i < KEY_BINDING_SLOTS; i++) {
        for (int32_t j = 0; j < KEY_BINDING_SLOTS; j++) {
            // Empty slots are 0 and must not count as equal, or two actions with one key apiece
            // would seem to share one.
            if (a[i] != 0 && a[i] == b[j]) {
                *key = a[i];
                return true;
            }
        }
    }
    return false;
}

// "a, b or c"
std::string WordList(const SettingDescription& d) {
    std::string list;
    for (int32_t i = 0; i < d.wordCount; i++) {
        // The separator goes before a word, and the last word takes " or ": two words give "window
        // or fullscreen", three "easy, normal or hard".
        if (i > 0) list += i + 1 == d.wordCount ? " or " : ", ";
        list += d.words[i].word;
    }
    return list;
}

// Gives the word's stored value on an exact match. Without a match, or for a setting that has no
// words, `*out` is untouched.
bool FindWord(const SettingDescription& d, const std::string& value, int32_t* out) {
    for (int32_t i = 0; i < d.wordCount; i++) {
        if (value == d.words[i].word) {
            *out = d.words[i].value;
            return true;
        }
    }
    return false;
}

// Legacy names are found too, which is how older files stay readable. The match is exact, so
// "Music" is an unknown setting.
const SettingDescription* FindSetting(const std::string& name) {
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        if (name == SETTING_DESCRIPTIONS[i].name) return &SETTING_DESCRIPTIONS[i];
    }
    return nullptr;
}

// The table must hold a Keys entry for each action below KEY_ACTION_COUNT, since a clash between
// two actions looks both up here to name them. Without one the program aborts.
const SettingDescription& KeySetting(int32_t action) {
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (d.kind == SETTING_KEYS && d.action == action) return d;
    }
    std::abort();  // every action has its line
}

// "key_fire" names the action fire.
const char* ActionWhat(int32_t action) { return KeySetting(action).name + 4; }

// One value line read into `out`; false (skipped, said why) when it cannot be used.
bool ReadValue(Reader* r, const SettingDescription& d, const std::string& value, int32_t* out) {
    const char* name = d.name;
    switch (d.kind) {
        case SETTING_NUMBER:
            // Words are tried before digits, as they may stand for a value outside the range. A
            // word gives the field's own value, so the shift is added here to cancel the one
            // ParseSettings takes off.
            if (FindWord(d, value, out)) {
                *out += d.shift;
                return true;
            }
            return ReadClamped(r, name, value, d.min, d.max, out);
        case SETTING_SWITCH: {
            bool on = false;
            if (ReadSwitch(value, &on)) {
                *out = on ? 1 : 0;
                return true;
            }
            r->Say("%s: \"%s\" is not on or off; line skipped", name, Shown(value).c_str());
            return false;
        }
        // Nothing is added for the shift here; the choices in the table all have shift 0.
        case SETTING_CHOICE:
            if (FindWord(d, value, out)) return true;
            r->Say("%s: \"%s\" is not %s; line skipped", name, Shown(value).c_str(),
                   WordList(d).c_str());
            return false;
        case SETTING_KEYS:
            // ParseSettings sends key lines to ReadKeys, so this case just ends in the false
            // below.
            break;
    }
    return false;
}

// The comment's words in lines of "# " of at most 92 columns.
void AppendComment(std::string* text, const char* comment) {
    std::string line = "#";
    const std::string all = comment;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find(' ', pos);
        if (end == std::string::npos) end = all.size();
        const std::string word = all.substr(pos, end - pos);
        // The second test keeps a first word that is too wide on its own line, where otherwise a
        // bare "#" would be written before it.
        if (line.size() + 1 + word.size() > 92 && line.size() > 1) {
            *text += line + "\n";
            line = "#";
        }
        line += " " + word;
        pos = end + 1;
    }
    *text += line + "\n";
}

std::string ValuesText(const SettingDescription& d) {
    switch (d.kind) {
        case SETTING_NUMBER: {
            // The limits are already in the file's numbering, so no shift is added: buttons show
            // "1 to 8", and window_scale "1 to 16 or auto".
            std::string text = std::to_string(d.min) + " to " + std::to_string(d.max);
            for (int32_t i = 0; i < d.wordCount; i++) text += std::string(" or ") + d.words[i].word;
            return text;
        }
        case SETTING_SWITCH:
            return "on or off";
        case SETTING_CHOICE:
            return WordList(d);
        case SETTING_KEYS:
            break;
    }
    return "one or two key names";
}

}  // namespace

Settings DefaultSettings() {
    Settings s;
    // Clears the key slots that the loop does not set, so an action starts with one key and the
    // rest empty.
    std::memset(&s, 0, sizeof s);
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        // A legacy entry shares its field with the new name but has default 0. As joystick_weapon
        // comes later in the table, it would turn the weapon button's default from 1 into 0.
        if (d.legacy) continue;
        if (d.kind == SETTING_KEYS) {
            s.keys[d.action][0] = KEY_ACTIONS[d.action];
        } else {
            // Defaults are in the field's numbering, so the shift plays no part here.
            s.*d.field = d.defaultValue;
        }
    }
    return s;
}

// Follows the table, so a new entry is compared without a change here. Legacy entries compare the
// same field a second time, which does not alter the result.
bool SameSettings(const Settings& a, const Settings& b) {
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (d.kind == SETTING_KEYS) {
            // The order of the slots counts: "X SPACE" and "SPACE X" are different settings here.
            if (std::memcmp(a.keys[d.action], b.keys[d.action], sizeof a.keys[0]) != 0) {
                return false;
            }
        } else if (d.kind == SETTING_SWITCH ? (a.*d.field != 0) != (b.*d.field != 0)
                                            : a.*d.field != b.*d.field) {
            return false;
        }
    }
    return true;
}

DisplayChoices DisplayFromSettings(const Settings& s) {
    DisplayChoices c;
    c.windowed = s.windowed != 0;
    c.windowScale = s.windowScale;
    c.scaling = s.scaling;
    return c;
}

// Value lines go into `*out` as they are read, while key lines wait in `keys` until the clashes
// are settled. A setting given twice takes the later usable line, and one not given keeps what the
// caller put in `*out`.
void ParseSettings(const char* fileName, const char* text, size_t size, Settings* out,
                   void (*warn)(const char* line)) {
    Reader r{fileName != nullptr ? fileName : SETTINGS_FILE, warn != nullptr ? warn : WarnStderr};
    // The key lines are checked against each other once all are read, so that their order
    // does not matter (fire = C, weapon = X is fine).
    uint8_t keys[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
    // Starting from the caller's keys lets actions without a line take part in the clash check
    // below.
    std::memcpy(keys, out->keys, sizeof keys);
    int32_t keyLine[KEY_ACTION_COUNT] = {};  // 0: not given in the file

    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n') end++;
        std::string line(text + pos, end - pos);
        // Steps over the newline. A last line without one puts `pos` at size + 1, which also ends
        // the loop.
        pos = end + 1;
        r.line++;
        // Later steps read the text as a C string and would stop at the NUL, taking part of a
        // value for the whole.
        if (line.find('\0') != std::string::npos) {
            r.Say("a NUL byte; line skipped");
            continue;
        }
        const size_t hash = line.find('#');
        // A '#' cuts the line wherever it stands, so a value cannot contain one.
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // The first '=' divides the line, so "music = 5 = 6" has the value "5 = 6" and is refused
        // as no number.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            r.Say("\"%s\" is not \"name = value\"; line skipped", Shown(line).c_str());
            continue;
        }
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        const SettingDescription* d = FindSetting(name);
        if (d == nullptr) {
            r.Say("unknown setting \"%s\"; line skipped", Shown(name).c_str());
        } else if (d->kind == SETTING_KEYS) {
            uint8_t got[KEY_BINDING_SLOTS];
            if (ReadKeys(&r, name, value, got)) {
                std::memcpy(keys[d->action], got, sizeof got);
                keyLine[d->action] = r.line;
            }
        } else {
            int32_t v = 0;
            // From the file's numbering to the field's: "joystick_fire_button = 3" stores 2. A
            // refused line leaves the field as it was.
            if (ReadValue(&r, *d, value, &v)) out->*d->field = v - d->shift;
        }
    }

    // One key for two actions: the later line gives way (a default never does) and its action
    // keeps the key it had. Each round refuses one line, so this ends.
    for (bool again = true; again;) {
        // The search starts again after a refusal because the key given back may clash in turn. If
        // key_down asks for up's key and key_left for down's, down is refused and gets its own
        // back, and the next round refuses left.
        again = false;
        for (int32_t a = 0; a < KEY_ACTION_COUNT && !again; a++) {
            for (int32_t b = a + 1; b < KEY_ACTION_COUNT && !again; b++) {
                uint8_t key = 0;
                if (!Shares(keys[a], keys[b], &key)) continue;
                // A line number of 0 marks a key not taken from the file, so it wins over any
                // line. The keys that came in with `*out` must not clash among themselves: then
                // the loser has a line, and the rounds run out.
                const int32_t loser = keyLine[a] > keyLine[b] ? a : b;
                const int32_t other = loser == a ? b : a;
                // The reader stands at the end of the text by now, so it is set back for the
                // message to name the refused line.
                r.line = keyLine[loser];
                r.Say("%s: %s is already the key of %s; the line is refused",
                      KeySetting(loser).name, DikName(key), ActionWhat(other));
                std::memcpy(keys[loser], out->keys[loser], sizeof keys[loser]);
                keyLine[loser] = 0;
                again = true;
            }
        }
    }
    // `out->keys` must stay unchanged until here, since refused actions are restored from it.
    std::memcpy(out->keys, keys, sizeof keys);
}

// The inverse of reading: what it gives for a valid setting is read back by ParseSettings as the
// same value.
std::string FormatSettingValue(const SettingDescription& d, const Settings& s) {
    if (d.kind == SETTING_KEYS) {
        std::string text;
        for (int32_t k = 0; k < KEY_BINDING_SLOTS; k++) {
            // An empty slot, or a code that DikName gives no name for, is left out, so the text
            // can be empty.
            const char* name = s.keys[d.action][k] != 0 ? DikName(s.keys[d.action][k]) : nullptr;
            if (name == nullptr) continue;
            if (!text.empty()) text += " ";
            text += name;
        }
        return text;
    }
    const int32_t v = s.*d.field;
    if (d.kind == SETTING_SWITCH) return v != 0 ? "on" : "off";
    // Words come before digits here as well: a window scale of 0 is written "auto", not "0".
    for (int32_t i = 0; i < d.wordCount; i++) {
        if (d.words[i].value == v) return d.words[i].word;
    }
    // A value no word names (only a caller's own Settings can hold one): the default's word.
    if (d.kind == SETTING_CHOICE) {
        for (int32_t i = 0; i < d.wordCount; i++) {
            if (d.words[i].value == d.defaultValue) return d.words[i].word;
        }
    }
    // Back to the file's numbering: a stored button 0 is written "1".
    return std::to_string(v + d.shift);
}

// The text is built from the settings alone, so comments added by hand and lines that were skipped
// in an earlier file are not carried over.
std::string FormatSettings(const Settings& s) {
    std::string text =
        "# zebun's settings, read at start and written when they change. One \"name = value\"\n"
        "# a line; \"#\" starts a comment. A line the game cannot use is skipped and said on\n"
        "# the terminal. ZEBUN_WINDOWED, ZEBUN_WINDOW_SCALE and ZEBUN_SCALING, and zebun's\n"
        "# --window, --fullscreen and --scale, override the display lines for one run.\n";
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        // An old name is thereby replaced at the next write: "joystick_fire = 2" comes back as
        // "joystick_fire_button = 3".
        if (d.legacy) continue;
        text += "\n";
        AppendComment(&text, d.comment);
        text += d.name;
        text += " =";
        const std::string value = FormatSettingValue(d, s);
        // The space belongs to the value, so an empty one leaves no blank at the end of the line.
        if (!value.empty()) text += " " + value;
        text += "\n";
    }
    return text;
}

std::string SettingsReadmeTable() {
    const Settings defaults = DefaultSettings();
    std::string text =
        "| Setting | Default | Values | What it does |\n"
        "|---|---|---|---|\n";
    for (int32_t i = 0; i < SETTING_COUNT; i++) {
        const SettingDescription& d = SETTING_DESCRIPTIONS[i];
        if (d.legacy) continue;
        // The texts go into the cells as they are, so a setting's comment must hold no '|' or line
        // break. The default appears as the file would write it, such as "auto" or "2".
        text += std::string("| `") + d.name + "` | `" + FormatSettingValue(d, defaults) + "` | " +
                ValuesText(d) + " | " + d.comment + " |\n";
    }
    return text;
}

SettingsReadResult ReadSettingsFile(const char* path, Settings* out) {
    struct stat st;
    // Just a missing file counts as absent, and `*out` is left alone. Other stat errors go on to
    // the read below, so that they are reported.
    if (stat(path, &st) != 0 && errno == ENOENT) return SETTINGS_ABSENT;
    std::vector<uint8_t> bytes;
    // Cleared so that a refusal which sets no errno is not explained by an older error.
    errno = 0;
    if (!ReadWholeFile(path, &bytes, SETTINGS_MAX_BYTES)) {
        // Kept at once, before later library calls can change errno.
        const int why = errno;
        std::fprintf(stderr, "zebun: %s cannot be read (%s); using the defaults\n", path,
                     why == 0 || why == ENOENT ? "not a regular file of at most 64 KiB"
                                               : std::strerror(why));
        return SETTINGS_UNREADABLE;
    }
    // Editors on some systems open a UTF-8 file with a byte-order mark: not part of the
    // first line.
    size_t start = 0;
    // The size is checked first, as a shorter file does not have these bytes. Left in, the mark
    // would become part of the first name or hide a leading '#'.
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) start = 3;
    ParseSettings(path, reinterpret_cast<const char*>(bytes.data()) + start, bytes.size() - start,
                  out);
    // Also returned when lines were skipped or clamped; those were reported one by one on stderr.
    return SETTINGS_READ;
}

// The whole text is made before the file is touched, and a failure is reported with the error code
// the writer hands back.
int32_t WriteSettingsFile(const char* path, const Settings& settings) {
    const std::string text = FormatSettings(settings);
    int error = 0;
    if (!TryWriteFileAtomic(path, text.data(), text.size(), &error)) {
        std::fprintf(stderr, "zebun: %s could not be written (%s); the settings were not saved\n",
                     path, std::strerror(error));
        return 0;
    }
    return 1;
}
