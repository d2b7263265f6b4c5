/*
 * Drives a stage from one counter, g_stageClock: the map scroll is derived from it, and exact
 * values of it switch the music and launch the banners. The music is a small state machine: a cue
 * fades the current track out, a later call starts the following track, and that one fades in up
 * to the setting. Banners are launched, moved and drawn by separate calls that share
 * g_stageBanner, where 0 makes moving and drawing do nothing.
 */
#include "stage/timeline.h"

#include "platform/sound.h"
#include "render/blit.h"
#include "world/settings.h"
#include "world/world.h"

int8_t g_stageBanner;
float g_stageBannerX;
float g_stageBannerY;

void AdvanceStageClock() {
    if (g_stageClock < STAGE_CLOCK_MAX) {
        g_stageClock += 1;
        // Every 640 counts step the row on by 400: clock 1300 gives g_scrollX 20 and g_scrollRow
        // 800.
        g_scrollX = g_stageClock % 640;
        g_scrollRow = (g_stageClock / 640) * 400;
    }
    // The scroll is not recomputed here, so the map rests at the view of clock 3901.
    // KEPT: the 3900 hold (docs/FAITHFUL.md)
    if (g_bossHold != 0 && g_stageClock > BOSS_HOLD_CLOCK) {
        // During the hold each call ends at 3900, so the music cue at 3901 cannot match until
        // g_bossHold is 0 again.
        g_stageClock = BOSS_HOLD_CLOCK;
    }
}

int32_t StepMusicFadeOut() {
    g_musicVolume -= MUSIC_FADE_STEP;
    // Landing exactly on the floor does not end the fade: from volume 0, call 192 reaches -9600
    // and call 193 returns 1.
    if (g_musicVolume < MUSIC_VOLUME_FLOOR) {
        g_musicVolume = MUSIC_VOLUME_FLOOR;
        SetPathVolume(g_musicPath, MUSIC_VOLUME_FLOOR);
        return 1;
    }
    SetPathVolume(g_musicPath, g_musicVolume);
    return 0;
}

int32_t StepMusicFadeIn() {
    g_musicVolume += MUSIC_FADE_STEP;
    if (g_musicVolume >= g_musicVolumeSetting) {
        g_musicVolume = g_musicVolumeSetting;
        SetPathVolume(g_musicPath, g_musicVolume);
        return 1;
    }
    SetPathVolume(g_musicPath, g_musicVolume);
    return 0;
}

namespace {

void FadeInTrack() {
    if (StepMusicFadeIn() != 0) {
        g_musicState = MUSIC_STEADY;
    }
}

void StartTrack() {
    PlayBgm(g_musicTrack);
    // Set before the first fade step, since that step may already reach the setting and change the
    // state to MUSIC_STEADY.
    g_musicState = MUSIC_FADING_IN;
    FadeInTrack();
}

void FadeOutTrack() {
    if (StepMusicFadeOut() == 0) {
        return;
    }
    // Must come before the increment, while g_musicTrack still selects the track that faded out.
    StopSegment(g_bgmSlot[g_musicTrack]);
    g_musicTrack += 1;
    if (g_musicTrack > TRACK_LASTBOSS) {
        g_musicTrack = TRACK_LASTBOSS;
    }
    g_musicState = MUSIC_START;
}

}  // namespace

void UpdateMusic() {
    if (g_stageClock == 0) {
        g_musicTrack = TRACK_STAGE1;
        g_musicState = MUSIC_START;
        StartTrack();
        return;
    }
    if (g_stageClock == CLOCK_MUSIC_BOSS1 || g_stageClock == CLOCK_MUSIC_STAGE2 ||
        g_stageClock == CLOCK_MUSIC_LASTBOSS) {
        // Every frame that sees a cue restarts the fade from the setting, which is what
        // holds the music at setting - 50 while the game is paused on a cue.
        g_musicVolume = g_musicVolumeSetting;
        g_musicState = MUSIC_FADING_OUT;
        FadeOutTrack();
        return;
    }
    switch (g_musicState) {
        case MUSIC_START:
            StartTrack();
            break;
        case MUSIC_FADING_OUT:
            FadeOutTrack();
            break;
        case MUSIC_FADING_IN:
            FadeInTrack();
            break;
        default:
            break;
    }
}

void TriggerStageBanner() {
    int8_t banner = 0;
    switch (g_stageClock) {
        case CLOCK_BANNER1:
            banner = 1;
            break;
        case CLOCK_BANNER2:
            banner = 2;
            break;
        case CLOCK_BANNER3:
            banner = 3;
            break;
        case CLOCK_BANNER4:
            banner = 4;
            break;
        default:
            // Off the four clock values, a banner already on its way keeps its position.
            return;
    }
    g_stageBanner = banner;
    g_stageBannerX = 640.0f;
    g_stageBannerY = 0.0f;
}

void MoveStageBanner() {
    if (g_stageBanner == 0) {
        return;
    }
    g_stageBannerX -= 1.0f;
    // From 640 the 721st call reaches -81 and ends the banner, which is 75 wide and so already
    // past the left edge.
    if (g_stageBannerX < -80.0f) {
        g_stageBanner = 0;
    }
}

void GetBannerRect(Rect* out, int8_t banner) {
    static const Rect kBanners[4] = {
        {0, 301, 75, 701},
        {76, 301, 151, 701},
        {152, 301, 227, 701},
        {228, 301, 303, 701},
    };
    // Any other number leaves *out as the caller set it.
    if (banner >= 1 && banner <= 4) {
        *out = kBanners[banner - 1];
    }
}

void DrawStageBanner() {
    if (g_stageBanner == 0) {
        return;
    }
    Rect rc = {0, 0, 0, 0};
    GetBannerRect(&rc, g_stageBanner);
    BlitClipped(g_surfWork, static_cast<int32_t>(g_stageBannerX),
                static_cast<int32_t>(g_stageBannerY), g_surfObj2, &rc, 1);
}
