// The SDL backend's desktop side on the dummy drivers: the Alt+Enter decision, F12 kept from
// the game and saving the picture, pads read by button position, the mapping file.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/backend.h"
#include "platform/gamepad.h"
#include "platform/input.h"
#include "platform/sdl/sdl_internal.h"
#include "shell/shell.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Only builds the event, so the toggle decision can be tested without a queue or a window; other
// tests put the result into an SDL_Event and push it.
SDL_KeyboardEvent Key(Uint32 type, SDL_Scancode scancode, Uint16 mod, Uint8 repeat) {
    SDL_KeyboardEvent key = {};
    key.type = type;
    key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    key.repeat = repeat;
    key.keysym.scancode = scancode;
    key.keysym.mod = mod;
    return key;
}

TEST(SdlFullscreenToggle, OnlyAFreshAltEnterPress) {
    // Further modifiers beside Alt do no harm, but Ctrl cannot take its place. The repeat and the
    // release differ from the first case in a single field each.
    const struct {
        const char* what;
        SDL_KeyboardEvent key;
        bool toggles;
    } cases[] = {
        {"left Alt + Enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 0), true},
        {"right Alt + keypad Enter", Key(SDL_KEYDOWN, SDL_SCANCODE_KP_ENTER, KMOD_RALT, 0), true},
        {"Alt+Shift+Enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT | KMOD_LSHIFT, 0),
         true},
        {"a repeat of a held Enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 1), false},
        {"the release", Key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT, 0), false},
        {"Enter alone", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_NONE, 0), false},
        {"Ctrl+Enter", Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LCTRL, 0), false},
        {"Alt+Z", Key(SDL_KEYDOWN, SDL_SCANCODE_Z, KMOD_LALT, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SdlIsFullscreenToggle(c.key), c.toggles);
    }
}

TEST(SdlKeyTable, F12NeverReachesTheKeyArray) {
    Uint8 state[SDL_NUM_SCANCODES] = {};
    state[SDL_SCANCODE_F12] = 1;
    uint8_t keys[256];
    // Filled with 0xFF so that an entry left unwritten fails, not only one set by F12.
    memset(keys, 0xFF, sizeof(keys));
    SdlKeysFromState(state, SDL_NUM_SCANCODES, keys);
    for (int i = 0; i < 256; i++) EXPECT_EQ(keys[i], 0) << i;
}

// Screenshots go to a path relative to the working folder, so each test runs inside a temporary
// one. The working folder belongs to the whole process and has to be put back afterwards.
class SdlDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZEBUN_WINDOWED", "1", 1);
        setenv("ZEBUN_WINDOW_SCALE", "1", 1);
        // A mapping file named outside the test could change how the virtual pad is read.
        unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        BackendShutdown();
        // The members are destroyed after TearDown, so the process has left the folder before
        // folder_ goes.
        fs::current_path(old_);
        unsetenv("SDL_GAMECONTROLLERCONFIG_FILE");
        unsetenv("ZEBUN_WINDOW_SCALE");
    }
    static void Drain() {
        BackendEvent e;
        // The events themselves do not matter here; polling is what handles F12 and opens or drops
        // pads.
        while (BackendPollEvent(&e)) {
        }
    }
    TempFolder folder_{"zebun-sdl"};
    std::string dir_;
    fs::path old_;
};

TEST_F(SdlDesktopTest, F12SavesTheNextFrameAsNumberedPngs) {
    ASSERT_EQ(BackendInit(), 1);
    ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
    // Static, as 307200 bytes are a lot for the stack.
    static uint8_t frame[640 * 480];
    memset(frame, 3, sizeof(frame));
    // Index 641 is the second pixel of the second line (640 + 1), so a picture with a wrong line
    // length or start would miss it.
    frame[641] = 9;
    PaletteEntry palette[256] = {};
    palette[3] = {1, 2, 3, 0};
    // Three different values, so swapped colour channels would show in the file.
    palette[9] = {250, 128, 7, 0};

    BackendPresent(frame, 640, palette);
    EXPECT_FALSE(fs::exists("screenshots")) << "nothing is saved unasked";
    // The message comes while a picture is saved, so the capture has to start before the loop.
    testing::internal::CaptureStderr();
    for (int shot = 1; shot <= 2; shot++) {
        SDL_Event e = {};
        // SDL_Event is a union whose members all begin with the type, so assigning the key event
        // sets e.type too.
        e.key = Key(SDL_KEYDOWN, SDL_SCANCODE_F12, KMOD_NONE, 0);
        SDL_PushEvent(&e);
        e.key = Key(SDL_KEYDOWN, SDL_SCANCODE_F12, KMOD_NONE, 1);  // held: no second picture
        SDL_PushEvent(&e);
        Drain();
        BackendPresent(frame, 640, palette);
        // The request is used up by the first frame after the press. Two presses and four frames
        // must therefore leave two files, and the check for a third one below relies on this.
        BackendPresent(frame, 640, palette);
    }
    EXPECT_TRUE(fs::exists("screenshots/zebun-0001.png"));
    EXPECT_TRUE(fs::exists("screenshots/zebun-0002.png"));
    EXPECT_FALSE(fs::exists("screenshots/zebun-0003.png"));
    // Said with the whole path: the player did not choose the working folder.
    const std::string said = testing::internal::GetCapturedStderr();
    // The path is resolved through any symbolic links, as the system reports the working folder
    // that way.
    const std::string whole = fs::canonical(dir_).string() + "/screenshots/zebun-0002.png";
    EXPECT_NE(said.find("zebun: saved " + whole + "\n"), std::string::npos) << said;

    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "screenshots/zebun-0002.png"));
    image.format = PNG_FORMAT_RGB;
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(rgb[0], 1);
    EXPECT_EQ(rgb[2], 3);
    // Pixel 641 begins at byte 641 * 3 = 1923.
    EXPECT_EQ(rgb[641 * 3], 250);
    EXPECT_EQ(rgb[641 * 3 + 1], 128);
    EXPECT_EQ(rgb[641 * 3 + 2], 7);
}

// SDL maps its virtual pad as a:b0 b:b1 x:b2 y:b3 back:b4 guide:b5 start:b6: the game sees the
// buttons by position (back 6, start 7), not by wire.
TEST_F(SdlDesktopTest, PadIsReadByPositionAndPickedUpAgain) {
    ASSERT_EQ(BackendInit(), 1);
    ASSERT_EQ(BackendCreateWindow("ぜぶん！！"), 1);
    // Attached as a game controller, the device gets a mapping from SDL and so counts as a pad,
    // not as a raw joystick.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    Drain();
    ASSERT_TRUE(SdlJoystickIsPad());
    // The wires are set through a handle of the test's own, which has to be closed before the
    // device is detached below.
    SDL_Joystick* wires = SDL_JoystickOpen(index);
    ASSERT_NE(wires, nullptr);

    SDL_JoystickSetVirtualButton(wires, 1, SDL_PRESSED);  // east
    SDL_JoystickSetVirtualButton(wires, 4, SDL_PRESSED);  // back
    SDL_JoystickSetVirtualButton(wires, 6, SDL_PRESSED);  // start
    SDL_JoystickSetVirtualAxis(wires, 0, -32768);
    SDL_JoystickSetVirtualAxis(wires, 1, 32767);
    // Brings the values set above into SDL's state; the read would miss them otherwise.
    SDL_JoystickUpdate();
    JoystickState state;
    ASSERT_EQ(BackendReadJoystick(&state), 1);
    EXPECT_EQ(state.buttons[PAD_EAST], 0x80);
    EXPECT_EQ(state.buttons[PAD_BACK], 0x80);
    EXPECT_EQ(state.buttons[PAD_START], 0x80);
    // Wire 4 is pressed but is the back button, so it shows at PAD_BACK and the entry with its
    // wire number stays empty.
    EXPECT_EQ(state.buttons[4], 0);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, 1000);
    g_joyButtonZ = 0;
    g_joyButtonC = 1;
    // All keys start as up, so the three checked below can only come from the pad.
    uint8_t keys[256] = {};
    MergeJoystick(state, SCENE_TITLE, keys);
    EXPECT_EQ(keys[DIK_RETURN], 0x80);
    EXPECT_EQ(keys[DIK_LEFT], 0x80);
    EXPECT_EQ(keys[DIK_DOWN], 0x80);

    // Unplugged and plugged in again: dropped and picked up at the next event pump.
    SDL_JoystickClose(wires);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Drain();
    EXPECT_EQ(BackendReadJoystick(&state), 0);
    // No second BackendInit: the device-added event alone must be enough, and the new device must
    // count as a pad again.
    ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 0), 0);
    Drain();
    EXPECT_EQ(BackendReadJoystick(&state), 1);
    EXPECT_TRUE(SdlJoystickIsPad());
}

TEST_F(SdlDesktopTest, MappingFileIsRead) {
    const char* guid = "03000000aaaa0000bbbb000000000000";
    {
        // The inner block closes the stream, so the file is fully written before BackendInit reads
        // it. Its first line is a remark that the reader has to pass over.
        std::ofstream mappings("pads.txt");
        mappings << "# a pad of our own\n"
                 << guid << ",Test Pad,a:b3,b:b2,leftx:a0,lefty:a1,platform:Linux,\n";
    }
    // Set before BackendInit, which is when the file is read.
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", (dir_ + "/pads.txt").c_str(), 1);
    ASSERT_EQ(BackendInit(), 1);
    // SDL returns a copy that the caller frees with SDL_free, or null if it knows no mapping for
    // the GUID.
    char* mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid));
    ASSERT_NE(mapping, nullptr);
    // Only a part is compared, since SDL returns the GUID in front of it.
    EXPECT_NE(std::string(mapping).find("Test Pad,a:b3,b:b2"), std::string::npos) << mapping;
    SDL_free(mapping);
}

TEST_F(SdlDesktopTest, UnreadableMappingFileIsReportedNotFatal) {
    setenv("SDL_GAMECONTROLLERCONFIG_FILE", (dir_ + "/missing.txt").c_str(), 1);
    // The complaint is written during BackendInit, so capturing starts before it; the init must
    // still return 1.
    testing::internal::CaptureStderr();
    ASSERT_EQ(BackendInit(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read controller mappings from"), std::string::npos) << err;
}

}  // namespace
