// The audio device that cannot open: ALSA's own error lines stay off the terminal, and the
// reason the game gives names what ALSA found wrong.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"

namespace {

void Silence(int16_t* out, int32_t frames) {
    for (int32_t i = 0; i < frames * 2; i++) out[i] = 0;
}

TEST(SdlAudio, AlsaWithoutItsCardSaysWhyInOneLineOfOurs) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "hw:97", 1);  // a card no machine has
    ASSERT_EQ(SDL_Init(0), 0);
    testing::internal::CaptureStderr();
    const int32_t opened = BackendAudioOpen(44100, Silence);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string problem = BackendAudioProblem();
    BackendAudioClose();
    SDL_Quit();
    unsetenv("AUDIODEV");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (problem.find("not available") != std::string::npos) {
        GTEST_SKIP() << "SDL has no ALSA driver here: " << problem;
    }
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    // ALSA's own words, not SDL's summary of them.
    EXPECT_NE(problem.find("card"), std::string::npos) << problem;
    EXPECT_EQ(problem.rfind("ALSA: ", 0), 0u) << problem;
}

TEST(SdlAudio, DeviceThatOpensLeavesNoProblem) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(0), 0);
    EXPECT_EQ(BackendAudioOpen(44100, Silence), 1);
    EXPECT_STREQ(BackendAudioProblem(), "");
    BackendAudioClose();
    SDL_Quit();
}

}  // namespace
