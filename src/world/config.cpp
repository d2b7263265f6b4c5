// Reading and writing "zebun.cfg".
#include "world/config.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace {

// `setting` is the name left of the "=" in the file; `what` is the word that names the action in a
// clash message, as in "is already the key of fire".
struct ActionName {
    const char* setting;
    const char* what;
};
// In the order of KEY_ACTIONS.
const ActionName kActionNames[KEY_ACTION_COUNT] = {
    {"key_up", "up"},           {"key_down", "down"}, {"key_left", "left"},
    {"key_right", "right"},     {"key_fire", "fire"}, {"key_weapon", "weapon"},
    {"key_confirm", "confirm"},
};

// The index is the value kept in display.scaling. ParseSettings and FormatSettings both count the
// names by a literal 3, so a name added here needs both changed.
const char* const kScalingNames[] = {"sharp", "smooth", "stretch"};

void WarnStderr(const char* line) { std::fprintf(stderr, "zebun: %s\n", line); }

struct Reader {
    const char* file;
    void (*warn)(const char*);
    int32_t line = 0;

    // The implicit `this` is argument 1 of a member function, so the format string counts as 2 and
    // its values start at 3.
    void Say(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        int n = std::snprintf(text, sizeof text, "%s:%d: ", file, line);
        // snprintf returns the length it wanted, not what fitted. With a file name too long for
        // the buffer, n would put the next write past the end, so the message starts at 0 and
        // replaces the prefix.
        if (n < 0 || static_cast<size_t>(n) >= sizeof text) n = 0;
        va_list args;
        va_start(args, format);
        std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), format, args);
        va_end(args);
        warn(text);
    }
};

// '\r' counts as blank, so that a file with CRLF line ends reads like one with LF: "music = 90\r"
// gives the value "90".
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) a++;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) b--;
    return s.substr(a, b - a);
}

// Shown in messages: printable ASCII only, and not too long.
std::string Shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (out.size() >= 40) return out + "...";
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return out;
}

// Accepts the text only when all of it is one decimal number: "12x" fails because strtol stops at
// the x. On failure `*out` keeps its value.
bool ParseNumber(const std::string& text, long* out) {
    // Empty text has to be refused here, since strtol would stop at its terminating zero and look
    // successful with 0. Eighteen characters hold at most 18 digits, which fit a 64-bit long;
    // errno covers a narrower one.
    if (text.empty() || text.size() > 18) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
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
    // A number out of range still returns true, so the caller stores the nearer limit: for music
    // (0 to 211), 300 becomes 211 and -5 becomes 0.
    if (v < min || v > max) {
        const long clamped = v < min ? min : max;
        r->Say("%s: %ld is out of range (%ld to %ld); using %ld", name.c_str(), v, min, max,
               clamped);
        v = clamped;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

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
    // The added blank ends the last word, which would otherwise not be pushed. Runs of separators
    // give no empty words: "UP, W" gives "UP" and "W".
    for (char c : value + " ") {
        if (c == ' ' || c == '\t' || c == ',') {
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
    // Collected here first, so a line refused halfway leaves the caller's keys untouched.
    uint8_t got[KEY_BINDING_SLOTS] = {};
    for (size_t i = 0; i < words.size(); i++) {
        // Code 0 stands for no key, so a combination such as "Ctrl+X" is refused by the same test
        // as an unknown name.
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
        // Comparing with the first key is enough for two slots; with three, the second and third
        // would have to be compared too.
        if (i > 0 && got[0] == code) {
            r->Say("%s: %s is given twice; the line is refused", name.c_str(), DikName(code));
            return false;
        }
        got[i] = code;
    }
    // Copies the empty slots as well, so a line with one key also removes a second key the action
    // had.
    std::memcpy(keys, got, sizeof got);
    return true;
}

// 0 marks an empty slot and is passed over; otherwise two actions with one key each would clash
// over their empty second slots. `key` is set only when the result is true.
bool Shares(const uint8_t a[KEY_BINDING_SLOTS], const uint8_t b[KEY_BINDING_SLOTS], uint8_t* key) {
    for (int32_t i = 0; i < KEY_BINDING_SLOTS; i++) {
        for (int32_t j = 0; j < KEY_BINDING_SLOTS; j++) {
            if (a[i] != 0 && a[i] == b[j]) {
                *key = a[i];
                return true;
            }
        }
    }
    return false;
}

}  // namespace

Settings DefaultSettings() {
    Settings s;
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) s.keys[a][0] = KEY_ACTIONS[a];
    return s;
}

// Compares field by field, so a field added to Settings must be added here too. popupsOn counts as
// on or off, whatever its nonzero value; the same two keys in the other order count as a
// difference.
bool SameSettings(const Settings& a, const Settings& b) {
    return a.musicLevel == b.musicLevel && a.effectLevel == b.effectLevel &&
           (a.popupsOn != 0) == (b.popupsOn != 0) && a.joyButtonZ == b.joyButtonZ &&
           a.joyButtonC == b.joyButtonC && std::memcmp(a.keys, b.keys, sizeof a.keys) == 0 &&
           a.display.windowed == b.display.windowed &&
           a.display.windowScale == b.display.windowScale && a.display.scaling == b.display.scaling;
}

// Plain settings go into `*out` as their lines are read, so a later line overrides an earlier one.
// Keys collect in a local copy while out->keys keeps the incoming bindings, to which a refused
// line falls back; the copy is stored only at the end. Those incoming bindings must not share a
// key between actions, because the clash loop relies on that to settle.
void ParseSettings(const char* fileName, const char* text, size_t size, Settings* out,
                   void (*warn)(const char* line)) {
    Reader r{fileName != nullptr ? fileName : SETTINGS_FILE, warn != nullptr ? warn : WarnStderr};
    // The key lines are checked against each other once all are read, so that their order
    // does not matter (fire = C, weapon = X is fine).
    uint8_t keys[KEY_ACTION_COUNT][KEY_BINDING_SLOTS];
    std::memcpy(keys, out->keys, sizeof keys);
    int32_t keyLine[KEY_ACTION_COUNT] = {};  // 0: not given in the file

    size_t pos = 0;
    while (pos < size) {
        size_t end = pos;
        while (end < size && text[end] != '\n') end++;
        std::string line(text + pos, end - pos);
        pos = end + 1;
        r.line++;
        // A NUL would end the text early for the calls that take c_str(): "12", a NUL and "x"
        // would pass as the number 12.
        if (line.find('\0') != std::string::npos) {
            r.Say("a NUL byte; line skipped");
            continue;
        }
        // "#" cuts the line wherever it stands, so a comment may follow a value and no value can
        // contain one.
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            r.Say("\"%s\" is not \"name = value\"; line skipped", Shown(line).c_str());
            continue;
        }
        const std::string name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));

        int32_t action = -1;
        for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
            if (name == kActionNames[a].setting) action = a;
        }
        if (action >= 0) {
            uint8_t got[KEY_BINDING_SLOTS];
            if (ReadKeys(&r, name, value, got)) {
                // A second line for the same action replaces the first, and its line number is the
                // one that counts in a clash.
                std::memcpy(keys[action], got, sizeof got);
                keyLine[action] = r.line;
            }
            continue;
        }
        int32_t number = 0;
        bool on = false;
        if (name == "music") {
            if (ReadClamped(&r, name, value, 0, SETTINGS_LEVEL_MAX, &number)) {
                out->musicLevel = number;
            }
        } else if (name == "effects") {
            if (ReadClamped(&r, name, value, 0, SETTINGS_LEVEL_MAX, &number)) {
                out->effectLevel = number;
            }
        } else if (name == "popups") {
            if (ReadSwitch(value, &on)) {
                out->popupsOn = on ? 1 : 0;
            } else {
                r.Say("popups: \"%s\" is not on or off; line skipped", Shown(value).c_str());
            }
        } else if (name == "joystick_fire" || name == "joystick_weapon") {
            if (ReadClamped(&r, name, value, 0, 7, &number)) {
                (name == "joystick_fire" ? out->joyButtonZ : out->joyButtonC) = number;
            }
        } else if (name == "display") {
            if (value == "window" || value == "fullscreen") {
                out->display.windowed = value == "window";
            } else {
                r.Say("display: \"%s\" is not window or fullscreen; line skipped",
                      Shown(value).c_str());
            }
        } else if (name == "window_scale") {
            // 0 is free to mean auto because numbers start at 1; a written 0 is clamped to 1, not
            // read as auto.
            if (value == "auto") {
                out->display.windowScale = 0;
            } else if (ReadClamped(&r, name, value, 1, 16, &number)) {
                out->display.windowScale = number;
            }
        } else if (name == "scaling") {
            int32_t found = -1;
            for (int32_t i = 0; i < 3; i++) {
                if (value == kScalingNames[i]) found = i;
            }
            if (found >= 0) {
                out->display.scaling = found;
            } else {
                r.Say("scaling: \"%s\" is not sharp, smooth or stretch; line skipped",
                      Shown(value).c_str());
            }
        } else {
            r.Say("unknown setting \"%s\"; line skipped", Shown(name).c_str());
        }
    }

    // One key for two actions: the later line gives way (a default never does) and its action
    // keeps the key it had. Each round refuses one line, so this ends.
    for (bool again = true; again;) {
        again = false;
        for (int32_t a = 0; a < KEY_ACTION_COUNT && !again; a++) {
            for (int32_t b = a + 1; b < KEY_ACTION_COUNT && !again; b++) {
                uint8_t key = 0;
                if (!Shares(keys[a], keys[b], &key)) continue;
                const int32_t loser = keyLine[a] > keyLine[b] ? a : b;
                const int32_t other = loser == a ? b : a;
                // Reading is over and r.line stands at the last line, so it is set back to make
                // the message point at the refused one.
                r.line = keyLine[loser];
                r.Say("%s: %s is already the key of %s; the line is refused",
                      kActionNames[loser].setting, DikName(key), kActionNames[other].what);
                std::memcpy(keys[loser], out->keys[loser], sizeof keys[loser]);
                // The action counts as not given from here on, so a later clash over its restored
                // key goes against the other line.
                keyLine[loser] = 0;
                // Starts over from the first pair, because the restored keys may clash with an
                // action already checked.
                again = true;
            }
        }
    }
    std::memcpy(out->keys, keys, sizeof keys);
}

std::string FormatSettings(const Settings& s) {
    std::string text =
        "# zebun's settings, read at start and written when they change. One \"name = value\"\n"
        "# a line; \"#\" starts a comment. A line the game cannot use is skipped and said on\n"
        "# the terminal. ZEBUN_WINDOWED, ZEBUN_WINDOW_SCALE and ZEBUN_SCALING override the\n"
        "# display lines.\n\n";
    char line[160];
    std::snprintf(line, sizeof line,
                  "# Music level of the title's volume page: 0 (silent) to 211 (full).\n"
                  "music = %d\n",
                  s.musicLevel);
    text += line;
    std::snprintf(line, sizeof line, "# Effect level: 0 (silent) to 211 (full).\neffects = %d\n",
                  s.effectLevel);
    text += line;
    text += "# The game's pop-up effects: on or off.\npopups = ";
    text += s.popupsOn ? "on\n" : "off\n";
    std::snprintf(line, sizeof line,
                  "# Joystick buttons (0 to 7) that fire and that change weapon.\n"
                  "joystick_fire = %d\njoystick_weapon = %d\n",
                  s.joyButtonZ, s.joyButtonC);
    text += line;
    text +=
        "# Keys of each action, one or two by name (UP, W, SPACE, NUMPAD8, LSHIFT, ...); no key\n"
        "# may serve two actions. Confirm also pauses the game. Alt+Enter and F12 stay the\n"
        "# program's.\n";
    for (int32_t a = 0; a < KEY_ACTION_COUNT; a++) {
        text += kActionNames[a].setting;
        text += " =";
        for (int32_t k = 0; k < KEY_BINDING_SLOTS; k++) {
            // A code without a name is left out. If no name remains, the line ends at "=", which
            // ReadKeys refuses, so the action keeps its default on the next read.
            const char* name = s.keys[a][k] != 0 ? DikName(s.keys[a][k]) : nullptr;
            if (name != nullptr) {
                text += " ";
                text += name;
            }
        }
        text += "\n";
    }
    text += "# Start full screen or in a window (Alt+Enter switches while playing).\ndisplay = ";
    text += s.display.windowed ? "window\n" : "fullscreen\n";
    text += "# Window size as a multiple of 640 x 480 (1 to 16), or auto: the largest that fits.\n";
    if (s.display.windowScale > 0) {
        std::snprintf(line, sizeof line, "window_scale = %d\n", s.display.windowScale);
        text += line;
    } else {
        text += "window_scale = auto\n";
    }
    text +=
        "# sharp: whole multiples, black borders; smooth: as large as fits, filtered;\n"
        "# stretch: fills the screen.\nscaling = ";
    // An index outside the table falls back to 0, "sharp", instead of reading past kScalingNames.
    const int32_t scaling = s.display.scaling >= 0 && s.display.scaling < 3 ? s.display.scaling : 0;
    text += kScalingNames[scaling];
    text += "\n";
    return text;
}

SettingsReadResult ReadSettingsFile(const char* path, Settings* out) {
    struct stat st;
    if (stat(path, &st) != 0 && errno == ENOENT) return SETTINGS_ABSENT;
    std::vector<uint8_t> bytes;
    // Cleared so that a refusal with no system error behind it shows as 0 below and gets the
    // message on size and kind.
    errno = 0;
    if (!ReadWholeFile(path, &bytes, SETTINGS_MAX_BYTES)) {
        const int why = errno;
        std::fprintf(stderr, "zebun: %s cannot be read (%s); using the defaults\n", path,
                     why == 0 || why == ENOENT ? "not a regular file of at most 64 KiB"
                                               : std::strerror(why));
        return SETTINGS_UNREADABLE;
    }
    ParseSettings(path, reinterpret_cast<const char*>(bytes.data()), bytes.size(), out);
    return SETTINGS_READ;
}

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
