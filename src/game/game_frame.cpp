// The game frame: pause keys, one world step, the picture, results and the scene exits.
#include "effects/pools.h"
#include "ending/ending.h"
#include "enemies/bossbar.h"
#include "enemies/defeat.h"
#include "enemies/enemy_types.h"
#include "enemies/shots.h"
#include "enemies/spawn.h"
#include "enemies/sprites.h"
#include "game/game.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "player/death.h"
#include "player/homers.h"
#include "player/player.h"
#include "player/weapons.h"
#include "render/alpha.h"
#include "render/blit.h"
#include "render/rotate.h"
#include "render/trig.h"
#include "stage/collide.h"
#include "stage/fade.h"
#include "stage/hud.h"
#include "stage/timeline.h"
#include "title/scores.h"
#include "title/title.h"
#include "world/effect.h"
#include "world/scene.h"
#include "world/world.h"

uint8_t g_pauseKeyLatch;
uint8_t g_menuUpLatch;
uint8_t g_menuDownLatch;

namespace {

// Changes positions only. A state of 0 marks a free slot, which is passed over; the pools' own
// update functions run later in GameUpdate.
void MovePool(Effect* pool, int32_t count) {
    for (int32_t i = 0; i < count; i++) {
        if (pool[i].state != 0) {
            MoveByAngle(&pool[i].x, &pool[i].y, pool[i].angle, pool[i].speed);
        }
    }
}

// Debris has its own loop instead of MovePool because CullDebris must look at each piece right
// after it has moved.
void MoveDebris() {
    for (int32_t i = 0; i < DEBRIS_COUNT; i++) {
        Effect* e = &g_debris[i];
        if (e->state == 0) {
            continue;
        }
        MoveByAngle(&e->x, &e->y, e->angle, e->speed);
        CullDebris(e);
    }
}

// Acts once per key press. The latch stays set while the key is held, so a held key does not flip
// the choice every frame; releasing it arms the next press. With just two entries, up and down can
// both simply swap them.
void MenuToggle(uint8_t key, uint8_t* latch) {
    if (!KeyHeld(key)) {
        *latch = 0;
    } else if (*latch == 0) {
        g_pauseChoice = g_pauseChoice == PAUSE_RESUME ? PAUSE_GIVE_UP : PAUSE_RESUME;
        *latch = 1;
    }
}

// GameFrame calls this while the phase is PHASE_PLAYING, paused or not, since the same key opens
// and closes the pause. The latch makes a held Return count once; without it the pause would
// switch on and off every frame.
void StepPauseKeys() {
    if (!KeyHeld(DIK_RETURN)) {
        g_pauseKeyLatch = 0;
    } else if (g_pauseKeyLatch == 0) {
        g_pauseKeyLatch = 1;
        if (g_paused == 0) {
            g_paused = 1;
        } else {
            // Resume keeps play going; giving up finishes the game as lost.
            if (g_pauseChoice == PAUSE_GIVE_UP) {
                g_gamePhase = PHASE_FINISHED;
                g_outcome = OUTCOME_LOST;
            }
            // The pause is cleared after giving up as well, so the overlay disappears and the menu
            // keys below are not read while the lost game fades out.
            g_paused = 0;
        }
    }
    if (g_paused != 0) {
        MenuToggle(DIK_UP, &g_menuUpLatch);
        MenuToggle(DIK_DOWN, &g_menuDownLatch);
    }
}

// Draws what belongs to the player but lies beneath the later effects: shots, after-images, beam
// and homers. The player's own sprite follows in DrawPlayer, so it covers these.
void DrawPlayerSide() {
    const Player* p = &g_player;
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
        if (g_shots[i].active != 0) {
            static const Rect kShot = {474, 2, 520, 20};
            BlitClipped(g_surfWork, static_cast<int32_t>(g_shots[i].x),
                        static_cast<int32_t>(g_shots[i].y), g_surfChara1, &kShot, 1);
        }
    }
    Rect pose = {0, 0, 0, 0};
    PlayerPoseRect(&pose);
    if (p->alive != 0) {
        // Two after-images trail along the lean, the farther one first so that the nearer one lies
        // over it. With x at 100 and leanX at 4 they are drawn at 108 through g_alpha25 and at 104
        // through g_alpha50.
        AlphaBlit(g_surfWork, p->x + 2 * p->leanX, p->y + 2 * p->leanY, g_surfChara1, &pose,
                  g_alpha25, 1);
        AlphaBlit(g_surfWork, p->x + p->leanX, p->y + p->leanY, g_surfChara1, &pose, g_alpha50, 1);
    }
    Rect beam = {0, 0, 0, 0};
    // All beam segments share one animation frame, so the rectangle is fetched once before the
    // loop.
    BeamFrameRect(&beam);
    for (int32_t i = 0; i < BEAM_SEGMENT_COUNT; i++) {
        if (g_beam[i].active != 0) {
            AlphaBlit(g_surfWork, static_cast<int32_t>(g_beam[i].x),
                      static_cast<int32_t>(g_beam[i].y), g_surfChara1, &beam, g_alphaAdd, 1);
        }
    }
    DrawHomers();
}

// In the aiming pose the body is rotated by the aim angle and the head is then drawn upright over
// it, so the order of the two calls matters. Every other pose is a single unrotated sprite.
void DrawPlayer() {
    const Player* p = &g_player;
    if (p->alive == 0) {
        return;
    }
    if (p->pose == POSE_AIMING) {
        static const Rect kAimBody = {355, 11, 418, 69};
        static const Rect kAimHead = {330, 23, 354, 69};
        RotatedBlit(g_surfWork, p->x + 1, p->y - 1, g_surfChara1, &kAimBody, 1, p->aim, nullptr);
        BlitClipped(g_surfWork, p->x + 19, p->y + 21, g_surfChara1, &kAimHead, 1);
        return;
    }
    Rect pose = {0, 0, 0, 0};
    PlayerPoseRect(&pose);
    BlitClipped(g_surfWork, p->x, p->y, g_surfChara1, &pose, 1);
}

// Both entries keep their places, resume at y 180 and give up at y 250. The chosen one is drawn
// solid and the other blended through g_alpha50.
void DrawPauseOverlay() {
    static const Rect kPauseTitle = {431, 144, 639, 210};
    static const Rect kResume = {1, 292, 339, 340};
    static const Rect kGiveUp = {1, 244, 340, 291};
    BltFast(g_surfWork, 215, 50, g_surfObj, &kPauseTitle, BLT_SRCCOLORKEY);
    if (g_pauseChoice == PAUSE_GIVE_UP) {
        BlitClipped(g_surfWork, 150, 250, g_surfObj, &kGiveUp, 1);
        AlphaBlit(g_surfWork, 150, 180, g_surfObj, &kResume, g_alpha50, 1);
    } else {
        AlphaBlit(g_surfWork, 150, 250, g_surfObj, &kGiveUp, g_alpha50, 1);
        BlitClipped(g_surfWork, 150, 180, g_surfObj, &kResume, 1);
    }
}

// Paints the whole picture into g_surfWork from back to front, so the order of the calls is the
// layering. It changes no game state, which lets GameFrame call it during a pause too.
void DrawScene() {
    static const Rect kFarBg = {0, 1, 640, 301};
    BltFast(g_surfWork, 0, 0, g_surfObj2, &kFarBg, 0);
    // The map sheet is a column of 640 x 400 strips; the view joins the end of one strip
    // to the start of the next.
    const Rect mapFirst = {g_scrollX, g_scrollRow, 640, g_scrollRow + 400};
    // With g_scrollX at 100, this copies columns 100 to 640 to the left edge, filling 540 pixels;
    // the second strip's first 100 columns then go to x 540. The colour key lets the far
    // background show through.
    BltFast(g_surfWork, 0, 0, g_surfBg, &mapFirst, BLT_SRCCOLORKEY);
    // At scroll 0 the first strip fills the view and the second rectangle would have no width.
    if (g_scrollX > 0) {
        const Rect mapSecond = {0, g_scrollRow + 400, g_scrollX, g_scrollRow + 800};
        BltFast(g_surfWork, 640 - g_scrollX, 0, g_surfBg, &mapSecond, BLT_SRCCOLORKEY);
    }
    DrawEnemies();
    DrawPlayerSide();
    DrawBursts();
    DrawSparks();
    DrawDebris();
    DrawBossBlasts();
    DrawShotBlasts();
    DrawDeathBurst();
    DrawPlayer();
    DrawEnemyShots();
    if (g_player.alive != 0) {
        DrawDizzy();
    }
    if (g_popupsOn != 0) {
        DrawPopups();
    }
    DrawStageBanner();
    DrawHud();
    DrawBossBar();
    if (g_paused != 0) {
        DrawPauseOverlay();
    }
    if (g_gamePhase == PHASE_FINISHED && g_outcome != OUTCOME_LOST) {
        static const Rect kClear1 = {402, 211, 639, 266};
        static const Rect kClear2 = {546, 267, 639, 292};
        BlitClipped(g_surfWork, 170, 90, g_surfObj, &kClear1, 1);
        BlitClipped(g_surfWork, 200, 190, g_surfObj, &kClear2, 1);
    }
}

// Blackens both the visible and the back surface, so the last game picture does not stay up while
// the next scene loads. It must run before GameRelease, which gives up g_surfBlack.
void BlackOut() {
    BltFast(g_surfPrimary, 0, 0, g_surfBlack, &SCREEN_RECT, 0);
    BltFast(g_surfBack, 0, 0, g_surfBlack, &SCREEN_RECT, 0);
}

// Returns 0 when the title cannot be set up, and GameFrame passes that on to its caller. The
// game's assets are already released by then, so there is no way back into the game scene.
int32_t LeaveToTitle() {
    BlackOut();
    GameRelease();
    g_scene = SCENE_TITLE;
    if (TitleInit() == 0) {
        return 0;
    }
    // The fades may have lowered the music path; the title plays at the setting.
    SetPathVolume(g_musicPath, g_musicVolumeSetting);
    return 1;
}

int32_t LeaveToEnding() {
    BlackOut();
    GameRelease();
    g_scene = SCENE_ENDING;
    return EndingInit() == 0 ? 0 : 1;
}

}  // namespace

// With 500, 300, 100 at the top, a score of 400 goes to index 1 and pushes 300 and everything
// after it down one place; the last entry drops out. An equal score ranks below the one already
// there. A score that beats no entry leaves both the table and g_enteredPlace alone.
void InsertHiScore(int32_t score) {
    for (int32_t i = 0; i < HISCORE_COUNT; i++) {
        if (score > g_hiScores[i]) {
            // Runs from the end towards i so that each entry is copied before it is overwritten.
            for (int32_t j = HISCORE_COUNT - 1; j > i; j--) {
                g_hiScores[j] = g_hiScores[j - 1];
            }
            g_hiScores[i] = score;
            g_enteredPlace = i;
            return;
        }
    }
}

// Advances one small step per frame. While tallying, the score slides 215 pixels vertically, then
// 120 horizontally, which takes 335 frames from zero, and then waits until the rolling display has
// caught up with g_score. A lost game skips all this and goes straight to the fade.
void StepFinish() {
    if (g_outcome == OUTCOME_TALLYING) {
        if (g_scoreSlideY < 215) {
            g_scoreSlideY += 1;
        } else if (g_scoreSlideX < 120) {
            g_scoreSlideX += 1;
        } else if (g_scoreShown == g_score) {
            // The change of outcome on the next line makes sure the score is entered only once.
            InsertHiScore(g_score);
            g_outcome = OUTCOME_SCORED;
        }
    } else if (g_outcome == OUTCOME_LOST || g_outcome == OUTCOME_SCORED) {
        if (StepPaletteFadeOut(&g_closingFade, g_palStepR, g_palStepG, g_palStepB) != 0) {
            // This is only a request; GameFrame acts on it after the frame has been copied to the
            // back surface.
            g_sceneExit = g_outcome == OUTCOME_LOST ? EXIT_TO_TITLE : EXIT_TO_ENDING;
        }
    }
}

// The order of the calls is part of the game's behaviour: spawning and scripts first, then
// movement, hits, the effects' own updates, deaths and ageing. Spawning before UpdateEnemies gives
// a new enemy its first script step in the same frame.
void GameUpdate() {
    SpawnEnemies();
    TriggerStageBanner();
    const PlayerRect playerRect = {g_player.x, g_player.y, g_player.w, g_player.h};
    // The rectangle was taken before UpdatePlayer runs, so enemy scripts and homing shots aim at
    // where the player stood at the end of the previous frame.
    UpdateEnemies(&playerRect);

    const float playerCx = static_cast<float>(g_player.x + (g_player.w >> 1));
    const float playerCy = static_cast<float>(g_player.y + (g_player.h >> 1));
    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        EnemyShot* s = &g_enemyShots[i];
        if (s->type == FIRE_HOMING) {
            // Steering works from centre to centre and only changes the angle. It comes before the
            // movement loop so that the new direction already counts in this frame.
            SteerShot(playerCx, playerCy, s->x + static_cast<float>(s->w >> 1),
                      s->y + static_cast<float>(s->h >> 1), &s->angle);
        }
    }

    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        EnemyShot* s = &g_enemyShots[i];
        if (s->type != 0) {
            MoveByAngle(&s->x, &s->y, s->angle, s->speed);
        }
    }
    MovePool(g_sparks, SPARK_COUNT);
    MovePool(g_gaugeChips, GAUGE_CHIP_COUNT);
    MoveDebris();
    MovePool(g_popups, POPUP_COUNT);
    MovePool(g_bursts, BURST_COUNT);
    MoveStageBanner();
    MovePool(g_bossBlasts, BOSS_BLAST_COUNT);
    MovePool(g_deathBurst, DEATH_BURST_COUNT);

    if (g_player.alive != 0) {
        UpdatePlayer();
    }
    AnimateBeam();
    for (int32_t i = 0; i < BEAM_SEGMENT_COUNT; i++) {
        UpdateBeamSegment(i);
    }
    AimHomingMissiles();
    UpdateHomerStates();
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        Homer* m = &g_homers[i];
        if (m->state != 0) {
            MoveByAngle(&m->x, &m->y, m->angle, m->speed);
        }
    }
    MovePool(g_shotBlasts, SHOT_BLAST_COUNT);
    PropagateHomerTrails();
    for (int32_t i = 0; i < PLAYER_SHOT_COUNT; i++) {
        if (g_shots[i].active != 0) {
            MoveShot(i);
        }
    }
    // Set after UpdatePlayer so that the effect follows this frame's movement; it sits 3 pixels
    // above the player's top edge.
    g_dizzyX = static_cast<float>(g_player.x);
    g_dizzyY = static_cast<float>(g_player.y) - 3.0f;

    // Nothing can hit anything once the game is finished.
    if (g_gamePhase != PHASE_FINISHED) {
        HitEnemies();
        HitPlayer();
    }
    UpdateKnockback();
    UpdateSparks();
    UpdateGaugeChips();
    UpdatePopups();
    UpdateBursts();
    AnimateDizzy();
    UpdateBossBlasts();
    UpdateShotBlasts();
    AnimateDeathBurst();
    UpdateEnergy();
    CheckPlayerDeath();
    AgeHomers();

    // Runs after HitEnemies, so enemies brought down in this frame are settled in the same frame.
    ResolveEnemyDeaths(&g_comboGauge, &g_comboCount, &g_comboTimer);
    AgeEnemyShots();
    DecayCombo();
    SpawnGaugeChips();

    Player* p = &g_player;
    // The limits are applied last, after every step that may have moved the player. The whole
    // rectangle stays inside 640 x 400, the size of one map strip: a player 60 wide stops at x
    // 580.
    if (p->x < 0) {
        p->x = 0;
    }
    if (p->x + p->w > 640) {
        p->x = 640 - p->w;
    }
    if (p->y < 0) {
        p->y = 0;
    }
    if (p->y + p->h > 400) {
        p->y = 400 - p->h;
    }
}

// Returns 1 to keep running and 0 only when the scene it switches to fails to set up. A pause
// stops the world, the clock and the score roll, while input, music and drawing go on.
int32_t GameFrame() {
    ReadInput(SCENE_GAME);
    if (g_gamePhase == PHASE_PLAYING) {
        StepPauseKeys();
    }
    UpdateMusic();
    if (g_paused == 0) {
        if (g_gamePhase == PHASE_OPENING) {
            StepOpeningFadeIn();
        } else {
            GameUpdate();
        }
        // The clock moves after the world step, so SpawnEnemies, which compares record times for
        // equality, has already used the current value.
        AdvanceStageClock();
        RollScoreDisplay();
    }
    DrawScene();
    if (g_gamePhase == PHASE_FINISHED) {
        // Called after drawing, so a changed slide position or outcome first shows in the next
        // frame's picture.
        StepFinish();
    }
    BltFast(g_surfBack, 0, 0, g_surfWork, &SCREEN_RECT, 0);

    if (g_sceneExit == EXIT_TO_TITLE) {
        return LeaveToTitle();
    }
    if (g_sceneExit == EXIT_TO_ENDING) {
        return LeaveToEnding();
    }
    return 1;
}
