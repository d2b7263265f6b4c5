// Random keys for long unattended runs.
#include "random_input.h"

#include <cstring>

#include "platform/input.h"
#include "shell/shell.h"
#include "title/title_state.h"

namespace {

struct KeyChance {
    uint8_t dik;
    uint32_t percent;  // chance that a hold includes the key
};

// Shooting most of the time, moving often, RETURN now and then: more often on the title (its
// menus), seldom in play (a pause, and a pause's "give up", cut a game short).
const KeyChance KEYS[] = {{DIK_Z, 60},     {DIK_UP, 25}, {DIK_DOWN, 25},  {DIK_LEFT, 25},
                          {DIK_RIGHT, 25}, {DIK_C, 10},  {DIK_RETURN, 12}};
constexpr uint32_t RETURN_IN_PLAY_PERCENT = 3;
constexpr int32_t KEY_COUNT = sizeof(KEYS) / sizeof(KEYS[0]);
constexpr int32_t RETURN_BIT = KEY_COUNT - 1;

uint32_t Next(RandomInput* input) {
    // xorshift64*: fixed, fast, the same on every host.
    uint64_t x = input->state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    input->state = x;
    return static_cast<uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 32);
}

}  // namespace

void StartRandomInput(RandomInput* input, uint64_t seed) {
    input->state = seed * 0x9E3779B97F4A7C15ULL + 1;
    if (input->state == 0) input->state = 1;
    input->framesLeft = 0;
    input->held = 0;
}

void NextRandomKeys(RandomInput* input, uint8_t keys[256]) {
    if (input->framesLeft == 0) {
        input->held = 0;
        for (int32_t i = 0; i < KEY_COUNT; i++) {
            uint32_t percent = KEYS[i].percent;
            if (i == RETURN_BIT && g_scene == SCENE_GAME) percent = RETURN_IN_PLAY_PERCENT;
            if (Next(input) % 100 < percent) input->held |= 1u << i;
        }
        input->framesLeft = 1 + Next(input) % 40;
    }
    input->framesLeft--;
    uint8_t held = input->held;
    if (g_scene == SCENE_TITLE) {
        // The title reads RETURN before the cursor keys in one frame: hold them apart, and
        // never confirm "quit".
        if (held & (1u << RETURN_BIT)) {
            for (int32_t i = 0; i < KEY_COUNT; i++) {
                if (KEYS[i].dik == DIK_UP || KEYS[i].dik == DIK_DOWN) held &= ~(1u << i);
            }
        }
        if (g_titlePage == PAGE_MAIN && g_mainCursor == 2) held &= ~(1u << RETURN_BIT);
    }
    std::memset(keys, 0, 256);
    for (int32_t i = 0; i < KEY_COUNT; i++) {
        if (held & (1u << i)) keys[KEYS[i].dik] = 0x80;
    }
}
