// SDL start-up, the event pump, waiting, the clock and message boxes.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/trace.h"

static bool s_activatePending = false;
// Set by the handler on whichever thread the signal lands (FluidSynth's and SDL's threads take
// them too), read by the frame loop's thread: an atomic that needs no lock, so the handler may
// use it.
static std::atomic<int> s_quitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
static pthread_t s_loopThread;

static void OnQuitSignal(int sig) {
    const int saved = errno;
    // Landed elsewhere, it is passed on so that it also ends the frame loop's sleep.
    if (s_quitSignal.exchange(1) == 0 && !pthread_equal(pthread_self(), s_loopThread)) {
        pthread_kill(s_loopThread, sig);
    }
    errno = saved;
}

// Ctrl+C, a terminating signal and a closed terminal end the game through the normal
// shutdown, so the scores are saved. A signal the parent ignores stays ignored.
static void CatchQuitSignals() {
    s_loopThread = pthread_self();
    s_quitSignal = 0;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : signals) {
        struct sigaction old = {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

static void PrintTraceLine(const char* line) { fprintf(stderr, "%s\n", line); }

// The game's clock: whole milliseconds of the monotonic clock since start-up. Being our own,
// the instant each millisecond begins is known, and a wait for a frame can end right there.
static int64_t s_clockOrigin = 0;

static int64_t MonotonicNanoseconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

static int64_t ElapsedMilliseconds() { return (MonotonicNanoseconds() - s_clockOrigin) / 1000000; }

// A frame that starts a millisecond late makes the whole game slower, since the next one is due
// 20 ms after it; on a busy machine a woken thread may wait several milliseconds for a
// processor. Linux's scheduler runs a thread that asks for a short time slice soon after it
// wakes (before others whose slices are longer), at no cost to anyone while the machine is
// idle. Only the frame loop's thread asks; a policy chosen from outside (chrt) is kept.
static void AskForPromptWakeUps() {
#if defined(__linux__) && defined(SYS_sched_setattr) && defined(SYS_sched_getattr)
    struct Attr {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
        uint32_t utilMin;
        uint32_t utilMax;
    };
    Attr attr = {};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof(attr), 0) != 0) return;
    if (attr.policy != 0 /* SCHED_OTHER */) return;
    attr.size = sizeof(attr);
    attr.flags = 0;
    attr.runtime = 100000;  // ns: the shortest slice the kernel grants
    // Kernels without slices of one's own ignore the field; a refusal changes nothing.
    syscall(SYS_sched_setattr, 0, &attr, 0);
#endif
}

// True when SDL_VIDEODRIVER (a comma-separated list) names this driver.
static bool DriverAskedFor(const char* driver) {
    const char* asked = getenv("SDL_VIDEODRIVER");
    if (asked == nullptr) return false;
    const size_t n = strlen(driver);
    for (const char* p = asked; *p != '\0';) {
        const char* end = strchr(p, ',');
        const size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        if (len == n && strncasecmp(p, driver, n) == 0) return true;
        if (end == nullptr) break;
        p = end + 1;
    }
    return false;
}

// SDL falls back to drivers that draw nowhere when no display can be opened; a game nobody
// can see would run until it is killed.
static bool DrawsNowhere() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return true;
    const bool invisible = strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0;
    return invisible && !DriverAskedFor(driver);
}

int32_t BackendInit() {
    // SDL drops joystick input while no window has the keyboard focus, which without a
    // window manager may be always; the game itself stands still while inactive.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    CatchQuitSignals();
    s_clockOrigin = MonotonicNanoseconds();
    AskForPromptWakeUps();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        fprintf(stderr, "zebun: cannot start SDL: %s\n", SDL_GetError());
        return 0;
    }
    if (DrawsNowhere()) {
        fprintf(stderr, "zebun: no display to open (DISPLAY and WAYLAND_DISPLAY are %s)\n",
                getenv("DISPLAY") == nullptr && getenv("WAYLAND_DISPLAY") == nullptr
                    ? "unset"
                    : "not usable");
        SDL_Quit();
        return 0;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        SdlLoadControllerMappings();
        // Open a joystick that is already attached now, not at the first event pump, so that
        // the input set-up sees it.
        for (int i = 0; i < SDL_NumJoysticks(); i++) SdlJoystickAdded(i);
    } else {
        fprintf(stderr, "zebun: no joystick support: %s\n", SDL_GetError());
    }
    const char* trace = getenv("ZEBUN_TRACE");
    if (trace != nullptr && trace[0] != '\0' && strcmp(trace, "0") != 0) {
        SetTraceSink(PrintTraceLine);
    }
    return 1;
}

void BackendShutdown() {
    SdlForgetKeys();
    BackendAudioClose();
    SdlCloseJoystick();
    SdlDestroyVideo();
    SDL_Quit();
}

int32_t BackendCreateWindow(const char* title) {
    if (!SdlCreateVideo(title)) return 0;
    // A window that was just shown is the active one: focus events may never come (no
    // window manager, the dummy driver), and the game waits for activation.
    s_activatePending = true;
    return 1;
}

bool SdlIsFullscreenToggle(const SDL_KeyboardEvent& key) {
    // A held Enter repeats; only the press itself toggles, or the screen would flicker.
    if (key.state != SDL_PRESSED || key.repeat != 0) return false;
    return (key.keysym.scancode == SDL_SCANCODE_RETURN ||
            key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
           (key.keysym.mod & KMOD_ALT) != 0;
}

bool SdlIsLeaveFullscreen(const SDL_KeyboardEvent& key) {
    if (key.state != SDL_PRESSED || key.repeat != 0 || !SdlIsFullscreen()) return false;
    if (key.keysym.scancode != SDL_SCANCODE_ESCAPE) return false;
    // A player who gave Escape to an action keeps it for that action.
    for (const auto& keys : g_keyBindings) {
        for (uint8_t k : keys) {
            if (k == DIK_ESCAPE) return false;
        }
    }
    return true;
}

bool SdlIsPlainKeyPress(const SDL_KeyboardEvent& key) {
    if (key.state != SDL_PRESSED || key.repeat != 0 || SdlIsFullscreenToggle(key) ||
        SdlIsLeaveFullscreen(key)) {
        return false;
    }
    switch (key.keysym.scancode) {
        case SDL_SCANCODE_F12:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
            return false;
        default:
            return true;
    }
}

// Translates one SDL event; false when it is none of the backend's own events.
static bool Translate(const SDL_Event& e, BackendEvent* out) {
    switch (e.type) {
        case SDL_QUIT:
            out->type = BACKEND_EVENT_QUIT;
            return true;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    out->type = BACKEND_EVENT_CLOSE;
                    return true;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out->type = BACKEND_EVENT_ACTIVATED;
                    return true;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out->type = BACKEND_EVENT_DEACTIVATED;
                    return true;
                case SDL_WINDOWEVENT_MINIMIZED:
                    out->type = BACKEND_EVENT_MINIMISED;
                    return true;
                case SDL_WINDOWEVENT_RESTORED:
                    if (g_sdlWindow == nullptr ||
                        (SDL_GetWindowFlags(g_sdlWindow) & SDL_WINDOW_INPUT_FOCUS) == 0) {
                        return false;  // the focus event follows
                    }
                    out->type = BACKEND_EVENT_ACTIVATED;
                    return true;
                case SDL_WINDOWEVENT_RESIZED:
                    SdlNoteWindowResized(e.window.data1, e.window.data2);
                    return false;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    SdlRepaint();
                    return false;
                default:
                    return false;
            }
        case SDL_KEYDOWN:
            SdlNoteKeyEvent(e.key);
            if (SdlIsFullscreenToggle(e.key)) {
                SdlToggleFullscreen();
                SdlSuppressReturn();
            } else if (SdlIsLeaveFullscreen(e.key)) {
                SdlToggleFullscreen();
                return false;
            }
            if (e.key.keysym.scancode == SDL_SCANCODE_F12 && e.key.repeat == 0) {
                SdlRequestScreenshot();
            }
            if (!SdlIsPlainKeyPress(e.key)) return false;
            out->type = BACKEND_EVENT_KEY_PRESSED;
            return true;
        case SDL_KEYUP:
            SdlNoteKeyEvent(e.key);
            return false;
        case SDL_JOYBUTTONDOWN:
            out->type = BACKEND_EVENT_KEY_PRESSED;
            return true;
        case SDL_JOYDEVICEADDED:
            SdlJoystickAdded(e.jdevice.which);
            return false;
        case SDL_JOYDEVICEREMOVED:
            SdlJoystickRemoved(e.jdevice.which);
            return false;
        case SDL_RENDER_TARGETS_RESET:
            SdlNoteRenderReset(false);
            return false;
        case SDL_RENDER_DEVICE_RESET:
            SdlNoteRenderReset(true);
            return false;
        default:
            return false;
    }
}

// One pump of the system's events a frame is all the input needs, and each pump costs (on
// X11 a round of Xlib and xcb calls that allocate): it comes at the end of the wait for the
// frame, or at the frame's first input read when there was no wait. The polls between take
// only what is queued already.
static bool s_pumped = false;
static uint64_t s_pumps = 0;

static void Pump() {
    SDL_PumpEvents();
    s_pumped = true;
    s_pumps++;
}

void SdlPumpIfNotYet() {
    if (!s_pumped) Pump();
}

uint64_t SdlPumpCount() { return s_pumps; }

bool BackendPollEvent(BackendEvent* out) {
    if (s_quitSignal) {
        out->type = BACKEND_EVENT_QUIT;
        return true;
    }
    if (s_activatePending) {
        s_activatePending = false;
        out->type = BACKEND_EVENT_ACTIVATED;
        return true;
    }
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        if (Translate(e, out)) return true;
    }
    return false;
}

// Waits up to this long are for the next frame; longer ones are while the game stands still.
constexpr uint32_t FRAME_WAIT_MS = 20;

// A wait for the next frame is one sleep to the very instant the clock reaches the target,
// then the one pump before the frame: each further wake-up is another chance to be late. A
// longer wait, while the game stands still, ends at the first event.
void BackendWaitEvent(uint32_t timeoutMs) {
    if (s_activatePending) return;
    if (timeoutMs > FRAME_WAIT_MS) {
        // In slices: a quit signal wakes no wait of SDL's.
        const int64_t until = ElapsedMilliseconds() + timeoutMs;
        for (int64_t left = timeoutMs; left > 0 && !s_quitSignal;
             left = until - ElapsedMilliseconds()) {
            if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<int64_t>(left, 50)))) break;
        }
        s_pumped = true;
        return;
    }
    const int64_t edge = s_clockOrigin + (ElapsedMilliseconds() + timeoutMs) * 1000000;
    const struct timespec at = {static_cast<time_t>(edge / 1000000000),
                                static_cast<long>(edge % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR &&
           !s_quitSignal) {
    }
    Pump();
}

uint32_t BackendTicks() { return static_cast<uint32_t>(ElapsedMilliseconds()); }

int64_t BackendTimeOfDay() { return static_cast<int64_t>(time(nullptr)); }

void BackendMessageBox(const char* caption, const char* text) {
    // Fails quietly without a display; the line on stderr has been printed already.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, g_sdlWindow);
}

void (*g_sdlFrameHook)() = nullptr;

void BackendFrameDone() {
    s_pumped = false;
    if (g_sdlFrameHook != nullptr) g_sdlFrameHook();
}
