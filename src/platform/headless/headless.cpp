// The headless backend: everything the game asks of the operating system, simulated and
// recorded, so that tests and the replay driver run deterministically without a display.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/headless/headless_internal.h"
#include "platform/trace.h"

// Simulates the clock, input, event queue, display and sound in file-level state that two sets of
// functions share. The Headless calls let a driver set that state and inspect what was recorded,
// while the Backend calls are the side the game uses. Time here is a plain counter: it moves when
// a driver sets or advances it, or when BackendWaitEvent skips ahead, so a run doesn't depend on
// real time. HeadlessReset puts everything back to its starting values and belongs before each
// independent run.
struct ScheduledEvent {
    uint32_t at;
    BackendEventType type;
};

static uint32_t s_ticks = HEADLESS_START_TICKS;
static int64_t s_timeOfDay = HEADLESS_START_TIME;
static uint8_t s_keys[256];
static bool s_joystickAttached = false;
static JoystickState s_joystick;
// Kept in the order pushed, not sorted by time.
static std::vector<ScheduledEvent> s_events;
static bool s_lossRequested = false;
static void (*s_frameHook)() = nullptr;

static uint8_t s_frame[SCREEN_WIDTH * SCREEN_HEIGHT];
static PaletteEntry s_framePalette[256];
static uint32_t s_presentCount = 0;

static std::vector<std::string> s_trace;
static FILE* s_traceEcho = nullptr;
static bool s_traceKept = true;
static std::vector<HeadlessMessage> s_messages;

static bool s_audioAvailable = true;
static int32_t s_musicWaitMs = HEADLESS_MUSIC_WAIT_MS;
// Doubles as the open flag: non-null means audio is open.
void (*g_headlessMix)(int16_t* out, int32_t frames) = nullptr;

// Keeping and echoing are independent, so a long run can echo its trace without growing the list.
// Each line is flushed so that the echo is complete even if the run dies.
static void CollectTraceLine(const char* line) {
    if (s_traceKept) s_trace.emplace_back(line);
    if (s_traceEcho != nullptr) {
        fprintf(s_traceEcho, "%s\n", line);
        fflush(s_traceEcho);
    }
}

void HeadlessReset() {
    s_ticks = HEADLESS_START_TICKS;
    s_timeOfDay = HEADLESS_START_TIME;
    memset(s_keys, 0, sizeof(s_keys));
    s_joystickAttached = false;
    memset(&s_joystick, 0, sizeof(s_joystick));
    s_events.clear();
    s_lossRequested = false;
    s_frameHook = nullptr;
    memset(s_frame, 0, sizeof(s_frame));
    memset(s_framePalette, 0, sizeof(s_framePalette));
    s_presentCount = 0;
    s_trace.clear();
    // The stream is only forgotten here, not closed.
    s_traceEcho = nullptr;
    s_traceKept = true;
    s_messages.clear();
    s_audioAvailable = true;
    s_musicWaitMs = HEADLESS_MUSIC_WAIT_MS;
    g_headlessMix = nullptr;
    HeadlessCloseWav();
    SetTraceSink(CollectTraceLine);
}

void HeadlessSetKeys(const uint8_t keys[256]) { memcpy(s_keys, keys, sizeof(s_keys)); }
void HeadlessSetKey(uint8_t dik, bool held) { s_keys[dik] = held ? 0x80 : 0; }

// Null detaches the stick; BackendReadJoystick then reports zeros, whatever state was set last.
void HeadlessSetJoystick(const JoystickState* state) {
    s_joystickAttached = state != nullptr;
    if (state != nullptr) s_joystick = *state;
}

void HeadlessSetTicks(uint32_t ticks) { s_ticks = ticks; }
void HeadlessAdvanceTicks(uint32_t ms) { s_ticks += ms; }
void HeadlessSetTimeOfDay(int64_t seconds) { s_timeOfDay = seconds; }

// Stamped with the current tick, so it is due at once.
void HeadlessPushEvent(BackendEventType type) { s_events.push_back({s_ticks, type}); }

void HeadlessScheduleEvent(uint32_t atTicks, BackendEventType type) {
    s_events.push_back({atTicks, type});
}

void HeadlessRequestLoss() { s_lossRequested = true; }
void HeadlessSetFrameHook(void (*hook)()) { s_frameHook = hook; }

uint32_t HeadlessPresentCount() { return s_presentCount; }
const uint8_t* HeadlessFramePixels() { return s_frame; }
const PaletteEntry* HeadlessFramePalette() { return s_framePalette; }

const std::vector<std::string>& HeadlessTraceLines() { return s_trace; }
void HeadlessClearTrace() { s_trace.clear(); }
void HeadlessSetTraceEcho(FILE* echo) { s_traceEcho = echo; }
void HeadlessSetTraceKept(bool kept) { s_traceKept = kept; }
const std::vector<HeadlessMessage>& HeadlessMessages() { return s_messages; }

void HeadlessSetAudioAvailable(bool available) { s_audioAvailable = available; }
void HeadlessSetMusicWait(int32_t ms) { s_musicWaitMs = ms; }
bool HeadlessAudioIsOpen() { return g_headlessMix != nullptr; }

// The backend itself.

int32_t BackendInit() {
    SetTraceSink(CollectTraceLine);
    return 1;
}

void BackendShutdown() { BackendAudioClose(); }

int32_t BackendCreateWindow(const char*) {
    HeadlessPushEvent(BACKEND_EVENT_ACTIVATED);  // a window that was just shown is active
    return 1;
}

void BackendPresent(const uint8_t* pixels, int32_t pitch, const PaletteEntry palette[256]) {
    for (int32_t y = 0; y < SCREEN_HEIGHT; y++) {
        // Copied row by row because the source pitch may differ from the width; the frame kept
        // here is packed.
        memcpy(s_frame + y * SCREEN_WIDTH, pixels + static_cast<ptrdiff_t>(y) * pitch,
               SCREEN_WIDTH);
    }
    memcpy(s_framePalette, palette, sizeof(s_framePalette));
    s_presentCount++;
}

// Reading clears the request, so one request causes one loss.
bool BackendTakeDisplayLost() {
    bool lost = s_lossRequested;
    s_lossRequested = false;
    return lost;
}

// The signed difference keeps the order right when the tick counter wraps: at = 5 with s_ticks =
// 0xFFFFFFFE gives 7, not yet due. It holds for times less than 2^31 ms apart.
static bool IsDue(uint32_t at) { return static_cast<int32_t>(at - s_ticks) <= 0; }

// Takes the first due event in push order, even if a later entry has an earlier time. When nothing
// is due, *out is left untouched.
bool BackendPollEvent(BackendEvent* out) {
    for (size_t i = 0; i < s_events.size(); i++) {
        if (IsDue(s_events[i].at)) {
            out->type = s_events[i].type;
            s_events.erase(s_events.begin() + static_cast<ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

// Never sleeps: the clock jumps to the nearest event or by the whole timeout, whichever is
// shorter. At tick 1000 with a timeout of 50 and an event at 1020, it moves to 1020, and the next
// poll delivers the event. One already due leaves the clock alone.
void BackendWaitEvent(uint32_t timeoutMs) {
    uint32_t wait = timeoutMs;
    for (const ScheduledEvent& e : s_events) {
        if (IsDue(e.at)) return;
        wait = std::min(wait, e.at - s_ticks);
    }
    s_ticks += wait;
}

void BackendReadKeyboard(uint8_t keys[256]) { memcpy(keys, s_keys, sizeof(s_keys)); }

int32_t BackendReadJoystick(JoystickState* out) {
    if (!s_joystickAttached) {
        memset(out, 0, sizeof(*out));
        return 0;
    }
    *out = s_joystick;
    return 1;
}

uint32_t BackendTicks() { return s_ticks; }
int64_t BackendTimeOfDay() { return s_timeOfDay; }

void BackendMessageBox(const char* caption, const char* text) {
    s_messages.push_back({caption, text});
}

void BackendSetCursorVisible(bool) {}

int32_t BackendAudioOpen(int32_t, void (*mix)(int16_t* out, int32_t frames)) {
    if (!s_audioAvailable || mix == nullptr) return 0;
    g_headlessMix = mix;
    return 1;
}

const char* BackendAudioProblem() { return s_audioAvailable ? "" : "none attached"; }

void BackendAudioLock() {}
void BackendAudioUnlock() {}
void BackendAudioClose() { g_headlessMix = nullptr; }
int32_t BackendMusicWaitMs() { return s_musicWaitMs; }

// Audio is pumped before the hook runs, so keys or ticks the hook changes take effect after this
// frame's sound.
void BackendFrameDone() {
    if (g_headlessMix != nullptr) HeadlessPumpAudio();
    if (s_frameHook != nullptr) s_frameHook();
}
