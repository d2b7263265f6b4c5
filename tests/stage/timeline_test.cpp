/*
 * Steps the stage clock, the music and the stage banner frame by frame, with their globals set by
 * hand. The clock drives the rest: its value gives the scroll position, starts a change of music
 * at a cue and brings on a banner. In a frame UpdateMusic runs before AdvanceStageClock, and
 * TriggerStageBanner before MoveStageBanner; the expected counts rest on that order.
 */
#include "stage/timeline.h"

#include <gtest/gtest.h>

#include "title/title.h"
#include "world/world.h"

namespace {

// State before one AdvanceStageClock call and what it must leave; -1 for a scroll value means it
// was not written.
struct ClockCase {
    int32_t clock;
    uint8_t hold;
    int32_t wantClock;
    int32_t wantScrollX;
    int32_t wantScrollRow;
};

TEST(StageClock, AdvancesScrollsHoldsAndStops) {
    // The scroll follows the advanced clock: x is clock % 640 and the row is 400 * (clock / 640),
    // so 3900 gives 60 and 6 * 400 = 2400.
    const ClockCase cases[] = {
        {0, 0, 1, 1, 0},
        {639, 0, 640, 0, 400},
        {3899, 1, 3900, 3900 % 640, 2400},
        // The hold puts the clock back but leaves the scroll at the view of 3901.
        {3900, 1, 3900, 61, 2400},
        // A hold that begins above 3900 pulls the clock back at once.
        {5000, 1, 3900, 5001 % 640, 2800},
        {8359, 0, 8360, 40, 5200},
        {8360, 0, 8360, -1, -1},  // stopped: the scroll is left as it was
    };
    for (const ClockCase& c : cases) {
        g_stageClock = c.clock;
        g_bossHold = c.hold;
        g_scrollX = -1;
        g_scrollRow = -1;
        AdvanceStageClock();
        EXPECT_EQ(g_stageClock, c.wantClock) << "clock " << c.clock;
        EXPECT_EQ(g_scrollX, c.wantScrollX) << "clock " << c.clock;
        EXPECT_EQ(g_scrollRow, c.wantScrollRow) << "clock " << c.clock;
    }
}

TEST(StageClock, MidBossHoldKeepsTheClockAt3900UntilReleased) {
    g_stageClock = 3890;
    g_bossHold = 1;
    // Ten calls reach 3900; each later one goes to 3901, sets the scroll to 61 and puts the clock
    // back, so on release the view does not jump.
    for (int32_t i = 0; i < 500; i++) {
        AdvanceStageClock();
    }
    EXPECT_EQ(g_stageClock, 3900);
    EXPECT_EQ(g_scrollX, 61);
    g_bossHold = 0;
    AdvanceStageClock();
    EXPECT_EQ(g_stageClock, 3901);
}

struct FadeCountCase {
    int32_t setting;
    int32_t start;
    int32_t wantCalls;
};

TEST(MusicFade, FadeOutReportsOneCallAfterReachingTheFloor) {
    // A call reports the end when its step would go below -9600. From 0 the 192nd call lands
    // exactly on it, so the 193rd reports; from -176 the 189th already passes it, at -9626.
    const FadeCountCase cases[] = {
        {0, 0, 193},
        {-176, -176, 189},
        {0, -9600, 1},
        {0, -9550, 2},
    };
    for (const FadeCountCase& c : cases) {
        g_musicVolumeSetting = c.setting;
        g_musicVolume = c.start;
        int32_t calls = 0;
        int32_t done = 0;
        while (done == 0 && calls < 1000) {
            done = StepMusicFadeOut();
            calls++;
        }
        EXPECT_EQ(calls, c.wantCalls) << "from " << c.start;
        EXPECT_EQ(g_musicVolume, MUSIC_VOLUME_FLOOR);
    }
}

TEST(MusicFade, FadeInStopsAtTheSetting) {
    // Reaching the setting is enough here, with no further call: -9600 + 50 * 192 = 0. A step
    // beyond it, as from -10 to 40, is cut back to the setting.
    const FadeCountCase cases[] = {
        {0, -9600, 192},
        {-176, -9600, 189},  // -9600 + 50 * 189 = -150 passes -176
        {0, -10, 1},
    };
    for (const FadeCountCase& c : cases) {
        g_musicVolumeSetting = c.setting;
        g_musicVolume = c.start;
        int32_t calls = 0;
        int32_t done = 0;
        while (done == 0 && calls < 1000) {
            done = StepMusicFadeIn();
            calls++;
        }
        EXPECT_EQ(calls, c.wantCalls) << "setting " << c.setting;
        EXPECT_EQ(g_musicVolume, c.setting);
    }
}

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_musicVolumeSetting = 0;
        g_musicVolume = 0;
        g_musicTrack = 0;
        g_musicState = 0;
        g_stageClock = 0;
        g_bossHold = 0;
    }
    // Frames as the game runs them: the music sees the clock before it advances.
    void RunFrames(int32_t n) {
        for (int32_t i = 0; i < n; i++) {
            // In the other order a clock set on a cue would have moved on before the music saw it.
            UpdateMusic();
            AdvanceStageClock();
        }
    }
};

TEST_F(MusicTest, FirstFrameStartsStageOneAtTheSetting) {
    g_musicVolumeSetting = -176;
    g_musicVolume = -176;
    RunFrames(1);
    EXPECT_EQ(g_musicTrack, TRACK_STAGE1);
    EXPECT_EQ(g_musicState, MUSIC_STEADY);
    EXPECT_EQ(g_musicVolume, -176);
}

struct CueCase {
    int32_t cue;
    uint8_t trackBefore;
    uint8_t trackAfter;
};

TEST_F(MusicTest, EachCueFadesOutSwitchesAndFadesIn) {
    const CueCase cases[] = {
        {CLOCK_MUSIC_BOSS1, TRACK_STAGE1, TRACK_BOSS1},
        {CLOCK_MUSIC_STAGE2, TRACK_BOSS1, TRACK_STAGE2},
        {CLOCK_MUSIC_LASTBOSS, TRACK_STAGE2, TRACK_LASTBOSS},
        // A further cue would fade out and restart the last track.
        {CLOCK_MUSIC_LASTBOSS, TRACK_LASTBOSS, TRACK_LASTBOSS},
    };
    for (const CueCase& c : cases) {
        g_stageClock = c.cue;
        g_musicTrack = c.trackBefore;
        g_musicState = MUSIC_STEADY;
        g_musicVolume = 0;
        RunFrames(1);
        EXPECT_EQ(g_musicState, MUSIC_FADING_OUT);
        EXPECT_EQ(g_musicVolume, -50);
        RunFrames(191);
        EXPECT_EQ(g_musicTrack, c.trackBefore) << "cue " << c.cue;
        EXPECT_EQ(g_musicVolume, MUSIC_VOLUME_FLOOR);
        RunFrames(1);  // the 193rd fade-out call stops the old track
        EXPECT_EQ(g_musicTrack, c.trackAfter) << "cue " << c.cue;
        EXPECT_EQ(g_musicState, MUSIC_START);
        RunFrames(1);  // the new track starts 50 above the floor
        EXPECT_EQ(g_musicState, MUSIC_FADING_IN);
        EXPECT_EQ(g_musicVolume, -9550);
        // -9550 + 190 * 50 = -50, one step short of the setting.
        RunFrames(190);
        EXPECT_EQ(g_musicState, MUSIC_FADING_IN);
        RunFrames(1);
        EXPECT_EQ(g_musicState, MUSIC_STEADY);
        EXPECT_EQ(g_musicVolume, 0);
    }
}

// While the clock stands on the cue, each update begins the fade-out anew from the setting, so the
// volume stays at its first step.
TEST_F(MusicTest, PausedOnACueHoldsTheMusicFiftyBelowTheSetting) {
    g_stageClock = CLOCK_MUSIC_BOSS1;
    for (int32_t i = 0; i < 40; i++) {
        UpdateMusic();  // paused: the clock does not advance
        EXPECT_EQ(g_musicVolume, -50);
        EXPECT_EQ(g_musicState, MUSIC_FADING_OUT);
    }
    // This frame still sees the cue and only then moves the clock on, so the fade goes further
    // from the next frame.
    RunFrames(1);
    EXPECT_EQ(g_musicVolume, -50);
    RunFrames(1);
    EXPECT_EQ(g_musicVolume, -100);
}

TEST_F(MusicTest, MidBossHoldNeverReachesTheStageTwoCue) {
    g_stageClock = 3899;
    g_musicTrack = TRACK_BOSS1;
    g_bossHold = 1;
    // The first frame brings the clock to 3900 and the hold keeps it there, so UpdateMusic sees no
    // later value.
    RunFrames(400);
    EXPECT_EQ(g_musicTrack, TRACK_BOSS1);
    EXPECT_EQ(g_musicState, MUSIC_STEADY);
    EXPECT_EQ(g_musicVolume, 0);
}

TEST(StageBanner, TriggersAtItsClockAndCrossesIn720Updates) {
    const struct {
        int32_t clock;
        int8_t banner;
    } cases[] = {{CLOCK_BANNER1, 1}, {CLOCK_BANNER2, 2}, {CLOCK_BANNER3, 3}, {CLOCK_BANNER4, 4}};
    for (const auto& c : cases) {
        g_stageBanner = 0;
        g_stageClock = c.clock;
        int32_t shown = 0;
        for (int32_t i = 0; i < 1000; i++) {
            TriggerStageBanner();
            MoveStageBanner();
            if (g_stageBanner == 0) {
                break;
            }
            if (shown == 0) {
                EXPECT_EQ(g_stageBannerX, 639.0f);
                EXPECT_EQ(g_stageBannerY, 0.0f);
            }
            EXPECT_EQ(g_stageBanner, c.banner);
            shown++;
            // Moves off the trigger value; otherwise each update would put the banner back at 640.
            g_stageClock++;
        }
        // At one pixel an update from 640, the 720th position shown is -80.
        EXPECT_EQ(shown, 720) << "banner " << static_cast<int>(c.banner);
    }
}

TEST(StageBanner, OtherClocksLeaveTheBannerAlone) {
    g_stageBanner = 2;
    g_stageBannerX = 100.0f;
    g_stageClock = CLOCK_BANNER1 + 1;
    TriggerStageBanner();
    EXPECT_EQ(g_stageBanner, 2);
    EXPECT_EQ(g_stageBannerX, 100.0f);
    // A new trigger replaces a banner still on screen.
    g_stageClock = CLOCK_BANNER3;
    TriggerStageBanner();
    EXPECT_EQ(g_stageBanner, 3);
    // No move has run yet; the crossing test sees 639 because it moves in the same update.
    EXPECT_EQ(g_stageBannerX, 640.0f);
}

TEST(StageBanner, RectanglesAndUnknownBanners) {
    const struct {
        int8_t banner;
        Rect want;
    } cases[] = {
        {1, {0, 301, 75, 701}},    {2, {76, 301, 151, 701}}, {3, {152, 301, 227, 701}},
        {4, {228, 301, 303, 701}}, {0, {-7, -7, -7, -7}},    {5, {-7, -7, -7, -7}},
    };
    for (const auto& c : cases) {
        // -7 occurs in no banner's rectangle, so it shows that an unknown banner leaves the
        // rectangle unwritten.
        Rect rc = {-7, -7, -7, -7};
        GetBannerRect(&rc, c.banner);
        EXPECT_EQ(rc.left, c.want.left);
        EXPECT_EQ(rc.top, c.want.top);
        EXPECT_EQ(rc.right, c.want.right);
        EXPECT_EQ(rc.bottom, c.want.bottom);
    }
}

}  // namespace
