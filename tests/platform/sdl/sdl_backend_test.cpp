// The SDL backend on SDL's dummy drivers: events, Alt+Enter, the key table, the joystick
// with hot-plugging (a virtual one), and the presented picture.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

// The backend keeps process-wide state such as g_sdlWindow, so each test starts from the
// environment that SetUp lays down and ends with TearDown shutting the backend down. A test that
// needs something in place before BackendInit, or wants to see the first events, makes the calls
// of Start itself.
class SdlBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL picks its drivers from the environment when its subsystems start, so these must be
        // set before BackendInit.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_WINDOWED", "1", 1);
        unsetenv("ZEBUN_SCALING");
        unsetenv("SDL_RENDER_DRIVER");
        // A scale given from outside is kept; 1 is only the fallback.
        if (getenv("ZEBUN_WINDOW_SCALE") == nullptr) setenv("ZEBUN_WINDOW_SCALE", "1", 1);
    }
    // Throws away what the new window queues, its activation among it, so that tests comparing the
    // whole list from Drain begin with an empty queue.
    void Start() {
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
        Drain();
    }
    void TearDown() override {
        BackendShutdown();
        unsetenv("ZEBUN_WINDOW_SCALE");
    }
    // Polls until nothing is left; returns the backend events seen.
    static std::vector<BackendEventType> Drain() {
        // Polling has effects of its own: Alt+Enter toggles and joysticks are opened or dropped on
        // the way. Several tests therefore call Drain for that alone and ignore the list.
        std::vector<BackendEventType> seen;
        BackendEvent e;
        while (BackendPollEvent(&e)) seen.push_back(e.type);
        return seen;
    }
    static void PushWindowEvent(Uint8 event) {
        SDL_Event e = {};
        e.type = SDL_WINDOWEVENT;
        e.window.event = event;
        // The event carries the ID of the backend's window, so a window must exist before this is
        // called.
        e.window.windowID = SDL_GetWindowID(g_sdlWindow);
        SDL_PushEvent(&e);
    }
    static void PushKey(SDL_Scancode scancode, Uint16 mod, Uint8 repeat) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        // A non-zero repeat marks the further key-downs of a held key. Pushing an event only
        // queues it and leaves SDL's own keyboard state as it was, which is why the key array is
        // tested with a state filled by hand.
        e.key.repeat = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
};

TEST_F(SdlBackendTest, NewWindowIsActive) {
    ASSERT_EQ(BackendInit(), 1);
    ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
    // Start would have swallowed the activation, so this test makes its calls itself. Only the
    // first event is fixed; others may follow.
    const std::vector<BackendEventType> seen = Drain();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), BACKEND_EVENT_ACTIVATED);
    EXPECT_STREQ(SDL_GetWindowTitle(g_sdlWindow), "ぜぶん！！");
}

TEST_F(SdlBackendTest, WindowEventsBecomeBackendEvents) {
    Start();
    const struct {
        Uint8 window;
        BackendEventType want;
    } cases[] = {
        {SDL_WINDOWEVENT_CLOSE, BACKEND_EVENT_CLOSE},
        {SDL_WINDOWEVENT_FOCUS_GAINED, BACKEND_EVENT_ACTIVATED},
        {SDL_WINDOWEVENT_FOCUS_LOST, BACKEND_EVENT_DEACTIVATED},
        {SDL_WINDOWEVENT_MINIMIZED, BACKEND_EVENT_MINIMISED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        PushWindowEvent(c.window);
        // The whole list is compared, so one window event must give exactly one backend event; a
        // missing or doubled one fails.
        EXPECT_EQ(Drain(), std::vector<BackendEventType>{c.want});
    }
    SDL_Event quit = {};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    EXPECT_EQ(Drain(), std::vector<BackendEventType>{BACKEND_EVENT_QUIT});
    // A move means nothing to the game: the poll has to consume it and still report an empty
    // queue.
    PushWindowEvent(SDL_WINDOWEVENT_MOVED);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(SdlBackendTest, AltEnterTogglesOnKeyDownOnlyAndHidesItsReturn) {
    Start();
    ASSERT_FALSE(SdlIsFullscreen());
    PushKey(SDL_SCANCODE_RETURN, KMOD_LALT, 0);
    Drain();
    EXPECT_TRUE(SdlIsFullscreen());
    // None of these four may toggle, so the window is still fullscreen after the next Drain.
    PushKey(SDL_SCANCODE_RETURN, KMOD_LALT, 1);  // held: the key repeats
    PushKey(SDL_SCANCODE_RETURN, KMOD_LALT, 1);
    PushKey(SDL_SCANCODE_RETURN, KMOD_NONE, 0);  // no Alt
    PushKey(SDL_SCANCODE_Z, KMOD_RALT, 0);       // not Enter
    Drain();
    EXPECT_TRUE(SdlIsFullscreen());
    // The keypad's Enter with the right Alt counts as well and leads back to the window.
    PushKey(SDL_SCANCODE_KP_ENTER, KMOD_RALT, 0);
    Drain();
    EXPECT_FALSE(SdlIsFullscreen());

    // The RETURN that came with it stays out of the key array until it is let go.
    Uint8 state[SDL_NUM_SCANCODES] = {};
    uint8_t keys[256];
    // Both keys are down, but only Enter is masked; Alt still comes through as 0x80.
    state[SDL_SCANCODE_RETURN] = 1;
    state[SDL_SCANCODE_LALT] = 1;
    SdlKeysFromState(state, SDL_NUM_SCANCODES, keys);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    EXPECT_EQ(keys[DIK_LMENU], 0x80);
    // This pass with Enter up is made for its effect, as the masking is remembered between calls.
    // The next press then reads 0x80 although Alt is still down in the state.
    state[SDL_SCANCODE_RETURN] = 0;
    SdlKeysFromState(state, SDL_NUM_SCANCODES, keys);
    state[SDL_SCANCODE_RETURN] = 1;
    SdlKeysFromState(state, SDL_NUM_SCANCODES, keys);
    EXPECT_EQ(keys[DIK_RETURN], 0x80);
}

TEST(SdlKeyTable, EachKeyGivesItsCode) {
    const struct {
        SDL_Scancode scancode;
        uint8_t dik;
    } cases[] = {
        {SDL_SCANCODE_RETURN, DIK_RETURN},
        {SDL_SCANCODE_Z, DIK_Z},
        {SDL_SCANCODE_C, DIK_C},
        {SDL_SCANCODE_UP, DIK_UP},
        {SDL_SCANCODE_DOWN, DIK_DOWN},
        {SDL_SCANCODE_LEFT, DIK_LEFT},
        {SDL_SCANCODE_RIGHT, DIK_RIGHT},
        {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_A, DIK_A},
        {SDL_SCANCODE_M, DIK_M},
        {SDL_SCANCODE_1, DIK_1},
        {SDL_SCANCODE_0, DIK_0},
        {SDL_SCANCODE_F1, DIK_F1},
        {SDL_SCANCODE_F10, DIK_F10},
        {SDL_SCANCODE_F11, DIK_F11},
        {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
        {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
        {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
        {SDL_SCANCODE_SPACE, DIK_SPACE},
        {SDL_SCANCODE_LALT, DIK_LMENU},
        {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
        {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
        {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        // A fresh state for each case, so exactly one key is down.
        Uint8 state[SDL_NUM_SCANCODES] = {};
        state[c.scancode] = 1;
        uint8_t keys[256];
        SdlKeysFromState(state, SDL_NUM_SCANCODES, keys);
        std::set<int> held;
        // The array was not cleared beforehand, so SdlKeysFromState must write all 256 entries; a
        // stale one would show up in the set as an extra key.
        for (int i = 0; i < 256; i++) {
            if (keys[i]) held.insert(i);
        }
        EXPECT_EQ(held, std::set<int>{c.dik});
        EXPECT_EQ(keys[c.dik], 0x80);
    }
}

// A virtual joystick stands in for a real one being plugged in and out.
TEST_F(SdlBackendTest, JoystickIsPickedUpScaledAndDropped) {
    Start();
    JoystickState state;
    EXPECT_EQ(BackendReadJoystick(&state), 0);

    // Of no known type: SDL has no controller mapping for it, so it is read raw.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 8, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    Drain();  // the device-added event opens it
    ASSERT_FALSE(SdlJoystickIsPad());
    // The test needs a handle of its own to move the virtual inputs. SDL counts the opens of a
    // device, so this one is closed again below without closing the backend's.
    SDL_Joystick* handle = SDL_JoystickOpen(index);
    ASSERT_NE(handle, nullptr);

    // The values fit raw * 1000 / 32767 cut towards zero: 8191 gives 249.97 and so 249, 8192 gives
    // 250, and -32768 gives -1000.03 and so -1000.
    const struct {
        Sint16 raw;
        int32_t scaled;
    } axes[] = {{-32768, -1000}, {-8192, -250}, {0, 0}, {8191, 249}, {8192, 250}, {32767, 1000}};
    for (const auto& a : axes) {
        SCOPED_TRACE(a.raw);
        SDL_JoystickSetVirtualAxis(handle, 0, a.raw);
        SDL_JoystickSetVirtualAxis(handle, 1, a.raw);
        // SDL takes over the virtual values only at an update; without it the read would see the
        // old ones.
        SDL_JoystickUpdate();
        ASSERT_EQ(BackendReadJoystick(&state), 1);
        EXPECT_EQ(state.x, a.scaled);
        EXPECT_EQ(state.y, a.scaled);
    }

    // The d-pad sets the axes too; buttons read as 0x80.
    SDL_JoystickSetVirtualAxis(handle, 0, 0);
    // With both axes centred, the -1000 below can only come from the hat.
    SDL_JoystickSetVirtualAxis(handle, 1, 0);
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_LEFTUP);
    SDL_JoystickSetVirtualButton(handle, 3, SDL_PRESSED);
    SDL_JoystickUpdate();
    ASSERT_EQ(BackendReadJoystick(&state), 1);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, -1000);
    EXPECT_EQ(state.buttons[3], 0x80);
    EXPECT_EQ(state.buttons[2], 0);

    SDL_JoystickClose(handle);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Drain();  // the device-removed event drops it
    EXPECT_EQ(BackendReadJoystick(&state), 0);
}

TEST_F(SdlBackendTest, JoystickAttachedAtStartIsOpenBeforeAnyEvent) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0), 0);
    ASSERT_EQ(BackendInit(), 1);
    JoystickState state;
    // Read without a Drain first, so BackendInit itself must have opened the device.
    EXPECT_EQ(BackendReadJoystick(&state), 1);
    // SDL counts the starts of a subsystem; this gives back only the one made by the test.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// A quit signal that lands on another thread (FluidSynth's, SDL's) still ends the frame loop's
// wait, also a long one while the game stands still, and comes as a quit.
TEST_F(SdlBackendTest, AQuitSignalOnAnotherThreadEndsTheWait) {
    Start();
    struct sigaction caught = {};
    sigaction(SIGTERM, nullptr, &caught);
    // With the default action the signal below would end the test process itself, so the test goes
    // on only if a handler is installed.
    if (caught.sa_handler == SIG_IGN || caught.sa_handler == SIG_DFL) {
        GTEST_SKIP() << "SIGTERM is ignored here, so the game leaves it alone";
    }
    // pthread_kill aims at this one thread, whereas a signal to the process could land on the main
    // thread. It may also arrive before the wait begins, and the wait must end early then too.
    std::thread other([] { pthread_kill(pthread_self(), SIGTERM); });
    const auto before = std::chrono::steady_clock::now();
    BackendWaitEvent(15000);
    const auto waited = std::chrono::steady_clock::now() - before;
    // Joined before any check that can return early, since destroying a joinable std::thread
    // terminates the process.
    other.join();
    // A wait that missed the signal would last the full 15 seconds, so a limit of 10 tells the two
    // apart and leaves room for a busy machine.
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the wait did not end on the signal";
    BackendEvent e;
    ASSERT_TRUE(BackendPollEvent(&e));
    EXPECT_EQ(e.type, BACKEND_EVENT_QUIT);
}
