// The browser's key names and standard pad layout onto the game's keys and pad buttons.
#include "platform/web/web_input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// A result of 0 means no key, so null, empty, misspelled and unmapped names all look the same to
// the caller. Several names may share a code, as MetaLeft and OSLeft do.
TEST(WebInput, KeyNamesGiveTheOldKeyboardCodes) {
    const struct {
        const char* code;
        uint8_t dik;
    } cases[] = {
        {"ArrowUp", DIK_UP},
        {"ArrowDown", DIK_DOWN},
        {"ArrowLeft", DIK_LEFT},
        {"ArrowRight", DIK_RIGHT},
        {"KeyZ", DIK_Z},
        {"KeyC", DIK_C},
        {"Enter", DIK_RETURN},
        {"NumpadEnter", DIK_NUMPADENTER},
        {"Escape", DIK_ESCAPE},
        {"Numpad8", DIK_NUMPAD8},
        {"ShiftRight", DIK_RSHIFT},
        {"IntlHash", DIK_BACKSLASH},
        {"IntlBackslash", DIK_OEM_102},
        {"MetaLeft", DIK_LWIN},
        {"OSLeft", DIK_LWIN},
        // Not the game's: the browser keeps F12, and names are exact.
        {"F12", 0},
        {"keyz", 0},
        {"KeyZ ", 0},
        {"", 0},
        {"Unidentified", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebDikFromCode(c.code), c.dik) << '"' << c.code << '"';
    }
    EXPECT_EQ(WebDikFromCode(nullptr), 0);
}

// The page builds its own lookup from this listing, so it must hold the same pairs.
TEST(WebInput, TheListingIsTheTableAndEndsCleanly) {
    // Only names have to be unique; codes may repeat, so they are not checked for duplicates.
    std::set<std::string> seen;
    int32_t count = 0;
    uint8_t dik = 0;
    // Walks the listing from index 0 until the null that marks its end, which leaves count at the
    // number of entries, the first index out of range.
    for (const char* code; (code = WebKeyCodeAt(count, &dik)) != nullptr; count++) {
        EXPECT_TRUE(seen.insert(code).second) << "listed twice: " << code;
        EXPECT_NE(dik, 0) << code;
        EXPECT_EQ(WebDikFromCode(code), dik) << code;
    }
    EXPECT_GT(count, 100);
    EXPECT_EQ(WebKeyCodeAt(-1, &dik), nullptr);
    // Past the end the out pointer may be null, as nothing is stored through it.
    EXPECT_EQ(WebKeyCodeAt(count, nullptr), nullptr);
}

// Each case presses one button and compares the whole pad, so a press landing in two places fails
// too. A button of -1 matches no index and therefore demands that all stay up. In the last case
// index 9 is set in the array, but a count of 9 covers only 0 to 8.
TEST(WebInput, StandardPadButtonsGoToTheirPositions) {
    const struct {
        const char* what;
        int32_t pressed;  // the standard layout's number
        int32_t count;    // buttons the pad reports
        int32_t button;   // PadButton, or -1 for none
    } cases[] = {
        {"south", 0, 17, PAD_SOUTH},
        {"east", 1, 17, PAD_EAST},
        {"north", 3, 17, PAD_NORTH},
        {"right shoulder", 5, 17, PAD_RIGHT_SHOULDER},
        {"left trigger has no place", 6, 17, -1},
        {"right trigger has no place", 7, 17, -1},
        {"back", 8, 17, PAD_BACK},
        {"start", 9, 17, PAD_START},
        {"left stick", 10, 17, PAD_LEFT_STICK},
        {"d-pad up", 12, 17, PAD_DPAD_UP},
        {"d-pad right", 15, 17, PAD_DPAD_RIGHT},
        {"home has no place", 16, 17, -1},
        {"a button past the pad's count is not read", 9, 9, -1},
    };
    for (const auto& c : cases) {
        uint8_t buttons[17] = {};
        buttons[c.pressed] = 1;
        // The sticks must come through unscaled and unflipped, including the lowest 16-bit value.
        const int16_t axes[2] = {-32768, 1234};
        PadState pad;
        WebPadFromStandard(axes, buttons, c.count, &pad);
        EXPECT_EQ(pad.leftX, -32768) << c.what;
        EXPECT_EQ(pad.leftY, 1234) << c.what;
        for (int32_t b = 0; b < PAD_BUTTON_COUNT; b++) {
            EXPECT_EQ(pad.buttons[b] != 0, b == c.button) << c.what << ", button " << b;
        }
    }
    PadState pad;
    const int16_t axes[2] = {0, 0};
    // A null button array is accepted even with a count of 17. The pad is uninitialized here, so
    // the call itself has to clear every button.
    WebPadFromStandard(axes, nullptr, 17, &pad);
    for (int32_t b = 0; b < PAD_BUTTON_COUNT; b++) EXPECT_EQ(pad.buttons[b], 0);
}
