// zebun-bot: plays the game headless, run exactly as zebun-replay runs it (same start-up, same
// clock, same seed from --time), choosing its keys every frame from the world state, and
// writes the keys it held as a replay script. The game is not touched: the bot only reads.
//
// By default it sees every frame as it is and its keys act at once. --reaction and --lag make
// it play at a person's pace: it decides from a picture of the world some frames old, moving
// its own figure on by the keys it has pressed since (a player knows what their hands do),
// and its keys act some frames after the decision.
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "enemies/enemy_types.h"
#include "enemies/spawn.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/trace.h"
#include "render/trig.h"
#include "shell/run_settings.h"
#include "shell/shell.h"
#include "stage/collide.h"
#include "title/scores.h"
#include "world/world.h"

static const char USAGE[] =
    "usage: zebun-bot --out FILE [--workdir DIR] [--time T] [--trace FILE] [--max-frames N]\n"
    "                 [--lose] [--reaction MS] [--lag MS] [--lookahead FRAMES]\n"
    "                 [--report FILE] [--settings FILE]\n"
    "  --reaction MS       decide from the world as it was MS earlier (default 0)\n"
    "  --lag MS            the keys act MS after the decision (default 0)\n"
    "  --lookahead FRAMES  frames a plan looks ahead, 4 to 200 (default 22)\n"
    "  --report FILE       write the game's hits, milestones and crowding, one a line,\n"
    "                      and stop when the game scene ends\n"
    "  --settings FILE     read and write FILE as zebun does zebun.cfg (default: none)\n";

// The keys the bot may hold, with their script names.
struct BotKey {
    uint8_t dik;
    const char* name;
};
static const BotKey BOT_KEYS[] = {{DIK_RETURN, "RETURN"}, {DIK_UP, "UP"},       {DIK_DOWN, "DOWN"},
                                  {DIK_LEFT, "LEFT"},     {DIK_RIGHT, "RIGHT"}, {DIK_Z, "Z"}};
constexpr int32_t KEY_RETURN = 1 << 0;
constexpr int32_t KEY_UP = 1 << 1;
constexpr int32_t KEY_DOWN = 1 << 2;
constexpr int32_t KEY_LEFT = 1 << 3;
constexpr int32_t KEY_RIGHT = 1 << 4;
constexpr int32_t KEY_Z = 1 << 5;

constexpr int32_t FRAME_MS = 20;
constexpr int32_t MAX_DELAY_MS = 1000;
constexpr int32_t MAX_DELAY_FRAMES = MAX_DELAY_MS / FRAME_MS;

static std::vector<int32_t> s_played;  // the keys of every frame, from frame 0
static uint64_t s_maxFrames = 60000;
static bool s_lose = false;       // walk into the enemies instead of away: a lost game
static int32_t s_reaction = 0;    // frames between the world and the bot's picture of it
static int32_t s_lag = 0;         // frames between a decision and its keys
static int32_t s_lookahead = 22;  // frames looked ahead

// Progress through the scenes.
static int32_t s_lastScene = SCENE_TITLE;
static int32_t s_sceneFrames = 0;  // frames since the current scene began
static bool s_gameSeen = false;
static bool s_endingSeen = false;
static int32_t s_hits = 0;
static int32_t s_lastLife = 100;
static int32_t s_finalScore = 0;
static uint64_t s_endingFrame = 0;  // the frame that switched to the ending

// The world as the bot saw it, one picture a frame of play, kept as long as the reaction
// needs; picture n is the world after the n-th frame of play (counted from 0).
struct Picture {
    Enemy enemies[ENEMY_COUNT];
    EnemyShot shots[ENEMY_SHOT_COUNT];
    int32_t playerX, playerY, life;
    uint8_t hitState;
};
constexpr int32_t PICTURES = MAX_DELAY_FRAMES + 2;
static Picture s_pictures[PICTURES];
static int32_t s_playFrames = 0;        // pictures taken
static std::vector<int32_t> s_decided;  // the moves decided, one a frame of play
static int32_t s_seenLife = 100;
static int32_t s_invulnerable = 0;  // frames of recovery still ahead, as far as the bot has seen

struct Threat {
    float x, y, vx, vy;
    int32_t w, h;
};
static Threat s_threats[ENEMY_COUNT + ENEMY_SHOT_COUNT];
static int32_t s_threatCount = 0;

constexpr int32_t PLAN_FIRST = 3;  // frames of the first move of a plan
constexpr int32_t PLAYER_H = 67;
constexpr int32_t SAFETY = 3;  // pixels kept clear around the probes

static int32_t PoseWidth(int32_t dx) { return dx > 0 ? 59 : dx < 0 ? 56 : 54; }

static void TakePicture() {
    Picture& p = s_pictures[s_playFrames % PICTURES];
    memcpy(p.enemies, g_enemies, sizeof(p.enemies));
    memcpy(p.shots, g_enemyShots, sizeof(p.shots));
    p.playerX = g_player.x;
    p.playerY = g_player.y;
    p.life = g_player.life;
    p.hitState = g_player.hitState;
    s_playFrames++;
}

// The picture of `age` frames ago (0 the newest), or null before the first.
static const Picture* PictureAged(int32_t age) {
    const int32_t n = s_playFrames - 1 - age;
    return n >= 0 ? &s_pictures[n % PICTURES] : nullptr;
}

static void GatherThreats(const Picture& seen, const Picture* before) {
    s_threatCount = 0;
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = seen.enemies[i];
        if (!e.active) continue;
        HitBoxPair pair = {};
        GetEnemyHitBox(&pair, &e);
        Threat& t = s_threats[s_threatCount++];
        t.x = static_cast<float>(pair.bLeft);
        t.y = static_cast<float>(pair.bTop);
        t.w = pair.bWidth;
        t.h = pair.bHeight;
        const bool known = before != nullptr && before->enemies[i].active;
        t.vx = known ? e.x - before->enemies[i].x : 0.0f;
        t.vy = known ? e.y - before->enemies[i].y : 0.0f;
        // A jump (a new enemy in the slot, a script warp) is no velocity.
        if (std::fabs(t.vx) > 20.0f || std::fabs(t.vy) > 20.0f) t.vx = t.vy = 0.0f;
    }
    for (int32_t i = 0; i < ENEMY_SHOT_COUNT; i++) {
        const EnemyShot& s = seen.shots[i];
        if (s.type == 0) continue;
        Threat& t = s_threats[s_threatCount++];
        t.x = s.x;
        t.y = s.y;
        t.w = s.w;
        t.h = s.h;
        const int32_t a = ((s.angle % 360) + 360) % 360;
        t.vx = static_cast<float>(s.speed) * g_cosTable[a];
        t.vy = static_cast<float>(s.speed) * g_sinTable[a];
    }
}

// Whether the probes around (cx, cy) touch a threat t frames after the picture.
static bool Touches(int32_t cx, int32_t cy, int32_t t) {
    const float left = static_cast<float>(cx - 8 - SAFETY);
    const float top = static_cast<float>(cy - 8 - SAFETY);
    const float right = static_cast<float>(cx + 10 + SAFETY);
    const float bottom = static_cast<float>(cy + 10 + SAFETY);
    const float ft = static_cast<float>(t);
    for (int32_t i = 0; i < s_threatCount; i++) {
        const Threat& th = s_threats[i];
        const float x = th.x + th.vx * ft;
        const float y = th.y + th.vy * ft;
        if (x < right && left < x + static_cast<float>(th.w) && y < bottom &&
            top < y + static_cast<float>(th.h)) {
            return true;
        }
    }
    return false;
}

// The enemy to shoot at and where the player wants to stand for it.
static void ChooseGoal(const Picture& seen, int32_t playerX, int32_t* goalX, int32_t* goalY) {
    int32_t best = -1;
    float bestKey = 1e9f;
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = seen.enemies[i];
        if (!e.active || e.hp <= 0) continue;
        if (e.x > 640.0f || e.x + static_cast<float>(e.w) < 0.0f) continue;
        if (e.y + static_cast<float>(e.h) < 0.0f || e.y > 400.0f) continue;
        const bool boss = e.kind == KIND_SURA || e.kind == KIND_BOSS;
        // Bosses first, then the enemy nearest to the player's side of the screen.
        float key = e.x;
        if (boss) key -= 10000.0f;
        if (e.x + static_cast<float>(e.w) < static_cast<float>(playerX) + 20.0f) key += 5000.0f;
        if (key < bestKey) {
            bestKey = key;
            best = i;
        }
    }
    *goalX = 100;
    *goalY = 170;
    if (best < 0) return;
    const Enemy& e = seen.enemies[best];
    // The shot flies at y + 24 .. y + 42: put its middle on the enemy's middle.
    *goalY = static_cast<int32_t>(e.y) + e.h / 2 - 33;
    int32_t x = static_cast<int32_t>(e.x) - 260;
    if (x > 140) x = 140;
    *goalX = x;
}

static int32_t ClampX(int32_t x, int32_t w) {
    if (x < 0) x = 0;
    if (x + w > 640) x = 640 - w;
    return x;
}
static int32_t ClampY(int32_t y) {
    if (y < 0) y = 0;
    if (y + PLAYER_H > 400) y = 400 - PLAYER_H;
    return y;
}

static int32_t MoveKeys(int32_t dx, int32_t dy) {
    int32_t keys = 0;
    if (dx < 0) keys |= KEY_LEFT;
    if (dx > 0) keys |= KEY_RIGHT;
    if (dy < 0) keys |= KEY_UP;
    if (dy > 0) keys |= KEY_DOWN;
    return keys;
}
static int32_t KeysDx(int32_t keys) {
    return (keys & KEY_RIGHT ? 1 : 0) - (keys & KEY_LEFT ? 1 : 0);
}
static int32_t KeysDy(int32_t keys) { return (keys & KEY_DOWN ? 1 : 0) - (keys & KEY_UP ? 1 : 0); }

// Tries every two-step plan of moves from the bot's picture of the world and returns the keys
// of the first move of the best.
static int32_t PlanMove() {
    const int32_t delay = s_reaction + s_lag;  // frames from the picture to the plan's first
    const Picture* seen = PictureAged(s_reaction);
    if (seen == nullptr) return 0;
    GatherThreats(*seen, PictureAged(s_reaction + 1));
    if (seen->life < s_seenLife) s_invulnerable = 155;
    s_seenLife = seen->life;
    if (s_invulnerable > 0) s_invulnerable--;
    const bool canMove = seen->hitState == 0 || seen->hitState == 4;

    // Where the keys already pressed take the figure before the plan's first move: the
    // moves decided since the picture and those still on their way.
    int32_t startX = seen->playerX;
    int32_t startY = seen->playerY;
    if (canMove) {
        const int32_t count = static_cast<int32_t>(s_decided.size());
        for (int32_t k = count - delay; k < count; k++) {
            const int32_t keys = k >= 0 ? s_decided[k] : 0;
            startX = ClampX(startX + 4 * KeysDx(keys), PoseWidth(KeysDx(keys)));
            startY = ClampY(startY + 4 * KeysDy(keys));
        }
    }

    int32_t goalX = 0;
    int32_t goalY = 0;
    ChooseGoal(*seen, seen->playerX, &goalX, &goalY);
    if (s_lose) {
        // The nearest threat, centre on centre.
        float bestDistance = 1e18f;
        for (int32_t i = 0; i < s_threatCount; i++) {
            const Threat& t = s_threats[i];
            const float cx = t.x + static_cast<float>(t.w) / 2.0f;
            const float cy = t.y + static_cast<float>(t.h) / 2.0f;
            const float dx = cx - static_cast<float>(seen->playerX + 27);
            const float dy = cy - static_cast<float>(seen->playerY + 33);
            if (cx < 0.0f || cx > 640.0f || cy < 0.0f || cy > 400.0f) continue;
            if (dx * dx + dy * dy < bestDistance) {
                bestDistance = dx * dx + dy * dy;
                goalX = static_cast<int32_t>(cx) - 27;
                goalY = static_cast<int32_t>(cy) - 33;
            }
        }
    }
    double bestScore = -1e18;
    int32_t bestDx = 0;
    int32_t bestDy = 0;
    for (int32_t first = 0; first < 9; first++) {
        const int32_t dx1 = first % 3 - 1;
        const int32_t dy1 = first / 3 - 1;
        for (int32_t second = 0; second < 9; second++) {
            const int32_t dx2 = second % 3 - 1;
            const int32_t dy2 = second / 3 - 1;
            int32_t x = startX;
            int32_t y = startY;
            int32_t firstHit = s_lookahead + 1;
            int32_t near = 0;
            for (int32_t t = 1; t <= s_lookahead; t++) {
                const int32_t dx = t <= PLAN_FIRST ? dx1 : dx2;
                const int32_t dy = t <= PLAN_FIRST ? dy1 : dy2;
                const int32_t w = PoseWidth(dx);
                if (canMove) {
                    x = ClampX(x + 4 * dx, w);
                    y = ClampY(y + 4 * dy);
                }
                if (delay + t < s_invulnerable - 2) continue;
                const int32_t cx = x + (w >> 1);
                const int32_t cy = y + (PLAYER_H >> 1);
                if (Touches(cx, cy, delay + t)) {
                    firstHit = t;
                    break;
                }
                // Room to spare: the same test with the probes moved a little.
                if (t <= 8 &&
                    (Touches(cx + 10, cy, delay + t) || Touches(cx - 10, cy, delay + t) ||
                     Touches(cx, cy + 10, delay + t) || Touches(cx, cy - 10, delay + t))) {
                    near++;
                }
            }
            double score = 0.0;
            if (firstHit <= s_lookahead && !s_lose) {
                score -= 100000.0 * (s_lookahead + 1 - firstHit);
            }
            if (!s_lose) score -= 40.0 * near;
            score -= std::abs(x - goalX) + 2.0 * std::abs(y - goalY);
            // Calm hands: no change of direction without a reason.
            if (dx1 != dx2 || dy1 != dy2) score -= 1.0;
            if (score > bestScore) {
                bestScore = score;
                bestDx = dx1;
                bestDy = dy1;
            }
        }
    }
    return MoveKeys(bestDx, bestDy);
}

// One frame of play: the picture, the decision, and the keys that act now.
static int32_t PlayFrame() {
    TakePicture();
    s_decided.push_back(PlanMove());
    const int32_t acting = static_cast<int32_t>(s_decided.size()) - 1 - s_lag;
    return acting >= 0 ? s_decided[acting] : 0;
}

// --report: what the playtest reads. One line an event, words separated by spaces:
//   hit PLAY CLOCK BEYOND LIFE body KIND | shot KIND AIM
//   second PLAY CLOCK BEYOND ENEMIES SHOTS   (the most on the screen during that second)
//   midboss PLAY CLOCK, midboss-killed ..., lastboss ..., lastboss-killed ...
//   end PLAY CLOCK BEYOND cleared|lost|stopped HITS SCORE
// PLAY counts frames of play; BEYOND counts the frames the clock has stood at the mid-boss's
// hold or at its end, which a stage clock alone does not tell apart.
static FILE* s_report = nullptr;
static int32_t s_reportPlay = 0;  // frames of play so far
static int32_t s_beyond = 0;
static int32_t s_secondEnemies = 0;
static int32_t s_secondShots = 0;
static bool s_midBossSeen = false;
static bool s_midBossKilled = false;
static bool s_lastBossSeen = false;
static bool s_lastBossKilled = false;

static const char* const KIND_NAMES[] = {"komori", "yajiro", "zebun", "sura", "ball", "boss"};
static const char* KindName(int32_t kind) {
    return kind >= 0 && kind <= 5 ? KIND_NAMES[kind] : "unknown";
}

static void ReportLine(const char* what, const char* rest) {
    fprintf(s_report, "%s %d %d %d%s\n", what, s_reportPlay, g_stageClock, s_beyond, rest);
}

// What hit the player this frame: the first body, then the first shot, over the probes.
static void ReportHit() {
    // The knock-back has already pushed the player 6 pixels away from the hit.
    const int32_t knock = 6;
    const int32_t x = g_player.x + (g_hitFrom[3] ? knock : g_hitFrom[2] ? -knock : 0);
    const int32_t y = g_player.y + (g_hitFrom[1] ? knock : g_hitFrom[0] ? -knock : 0);
    const int32_t cx = x + (g_player.w >> 1);
    const int32_t cy = y + (g_player.h >> 1);
    auto touches = [&](int32_t left, int32_t top, int32_t w, int32_t h) {
        static const int32_t PROBES[4][2] = {{-3, -8}, {-8, -3}, {-3, 3}, {3, -3}};
        for (const auto& p : PROBES) {
            HitBoxPair pair = {cx + p[0], cy + p[1], 7, 7, left, top, w, h};
            if (RectsOverlap(&pair)) return true;
        }
        return false;
    };
    char rest[96];
    snprintf(rest, sizeof(rest), " %d unknown", g_player.life);
    bool found = false;
    for (int32_t pass = 0; pass < 2 && !found; pass++) {
        // Bodies killed on the same frame have left their slots already.
        for (const Enemy& e : g_enemies) {
            if ((pass == 0 ? !e.active : e.active || e.hp > 0)) continue;
            HitBoxPair pair = {};
            GetEnemyHitBox(&pair, &e);
            if (touches(pair.bLeft, pair.bTop, pair.bWidth, pair.bHeight)) {
                snprintf(rest, sizeof(rest), " %d body %s", g_player.life, KindName(e.kind));
                found = true;
                break;
            }
        }
        if (found || pass == 1) break;
        for (const EnemyShot& s : g_enemyShots) {
            if (s.type == 0) continue;
            if (touches(static_cast<int32_t>(s.x), static_cast<int32_t>(s.y), s.w, s.h)) {
                const char* aim = s.type == FIRE_AIMED    ? "aimed"
                                  : s.type == FIRE_RANDOM ? "random"
                                  : s.type == FIRE_HOMING ? "homing"
                                                          : "fixed";
                snprintf(rest, sizeof(rest), " %d shot %s %s", g_player.life,
                         KindName(s.shooterKind), aim);
                found = true;
                break;
            }
        }
    }
    ReportLine("hit", rest);
}

static void ReportFrame(bool hit) {
    if (g_gamePhase == 0) return;
    static int32_t lastClock = -1;
    s_beyond = g_stageClock == lastClock ? s_beyond + 1 : 0;
    lastClock = g_stageClock;
    if (hit) ReportHit();
    int32_t enemies = 0;
    int32_t shots = 0;
    for (const Enemy& e : g_enemies) {
        if (!e.active) continue;
        if (e.x < 640.0f && e.y < 400.0f && e.x + static_cast<float>(e.w) > 0.0f &&
            e.y + static_cast<float>(e.h) > 0.0f) {
            enemies++;
        }
        if (e.kind == KIND_SURA && !s_midBossSeen) {
            s_midBossSeen = true;
            ReportLine("midboss", "");
        }
        if (e.kind == KIND_BOSS && !s_lastBossSeen) {
            s_lastBossSeen = true;
            ReportLine("lastboss", "");
        }
    }
    for (const EnemyShot& s : g_enemyShots) {
        if (s.type != 0 && s.x < 640.0f && s.y < 400.0f && s.x + static_cast<float>(s.w) > 0.0f &&
            s.y + static_cast<float>(s.h) > 0.0f) {
            shots++;
        }
    }
    if (s_midBossSeen && !s_midBossKilled && !g_bossHold) {
        s_midBossKilled = true;
        ReportLine("midboss-killed", "");
    }
    if (s_lastBossSeen && !s_lastBossKilled) {
        bool alive = false;
        for (const Enemy& e : g_enemies) alive = alive || (e.active && e.kind == KIND_BOSS);
        if (!alive) {
            s_lastBossKilled = true;
            ReportLine("lastboss-killed", "");
        }
    }
    if (enemies > s_secondEnemies) s_secondEnemies = enemies;
    if (shots > s_secondShots) s_secondShots = shots;
    s_reportPlay++;
    if (s_reportPlay % 50 == 0) {
        char rest[32];
        snprintf(rest, sizeof(rest), " %d %d", s_secondEnemies, s_secondShots);
        fprintf(s_report, "second %d %d %d%s\n", s_reportPlay / 50 - 1, g_stageClock, s_beyond,
                rest);
        s_secondEnemies = 0;
        s_secondShots = 0;
    }
}

static bool s_reportFailed = false;

static void CloseReport(const char* how) {
    fprintf(s_report, "end %d %d %d %s %d %d\n", s_reportPlay, g_stageClock, s_beyond, how, s_hits,
            s_finalScore);
    if (ferror(s_report) || fclose(s_report) != 0) s_reportFailed = true;
    s_report = nullptr;
}

static int32_t ChooseKeys(uint64_t frame) {
    if (g_scene != s_lastScene) {
        if (s_report != nullptr && s_lastScene == SCENE_GAME) {
            CloseReport(g_scene == SCENE_ENDING ? "cleared" : "lost");
            HeadlessPushEvent(BACKEND_EVENT_QUIT);
        }
        s_lastScene = g_scene;
        s_sceneFrames = 0;
        if (g_scene == SCENE_GAME) s_gameSeen = true;
        if (g_scene == SCENE_ENDING) {
            s_endingSeen = true;
            s_endingFrame = frame;
        }
    }
    s_sceneFrames++;
    switch (g_scene) {
        case SCENE_TITLE:
            if (!s_gameSeen) {
                // The title is active once its fade-in is over: start is the first item.
                return s_sceneFrames >= 40 && s_sceneFrames < 42 ? KEY_RETURN : 0;
            }
            // Back from the ending: UP wraps the cursor to quit, then confirm.
            if (s_sceneFrames >= 60 && s_sceneFrames < 62) return KEY_UP;
            if (s_sceneFrames >= 70 && s_sceneFrames < 72) return KEY_RETURN;
            return 0;
        case SCENE_GAME: {
            s_finalScore = g_score;
            const bool hit = g_player.life < s_lastLife;
            if (hit) {
                s_hits++;
                fprintf(stderr, "zebun-bot: frame %llu clock %d: hit, life %d\n",
                        static_cast<unsigned long long>(frame), g_stageClock, g_player.life);
            }
            s_lastLife = g_player.life;
            if (s_report != nullptr) ReportFrame(hit);
            if (g_gamePhase == 0) return 0;
            // Z held throughout: a shot on the first frame and every sixth after.
            return PlayFrame() | KEY_Z;
        }
        case SCENE_ENDING:
            // The credits, the closing wipe and the final picture, then RETURN.
            return s_sceneFrames >= 3500 && s_sceneFrames < 3502 ? KEY_RETURN : 0;
        default:
            return 0;
    }
}

static void SetKeys(int32_t keys) {
    uint8_t state[256] = {};
    for (size_t i = 0; i < sizeof(BOT_KEYS) / sizeof(BOT_KEYS[0]); i++) {
        if (keys & (1 << i)) state[BOT_KEYS[i].dik] = 0x80;
    }
    HeadlessSetKeys(state);
    HeadlessSetJoystick(nullptr);
}

static void OnFrameDone() {
    const uint64_t frame = g_traceFrame;
    if (frame + 1 >= s_maxFrames) {
        HeadlessPushEvent(BACKEND_EVENT_QUIT);
        return;
    }
    const int32_t keys = ChooseKeys(frame);
    s_played.push_back(keys);
    SetKeys(keys);
}

static bool WriteScript(const char* path, int64_t timeOfDay) {
    FILE* out = fopen(path, "w");
    if (out == nullptr) return false;
    fprintf(
        out,
        "# Played by zebun-bot %s; replay with --time %lld.\n"
        "# %zu frames, %d hits taken, final score %d.\n",
        s_lose ? "--lose (it walks into the enemies)" : "from the world state (it only reads it)",
        static_cast<long long>(timeOfDay), s_played.size() + 1, s_hits, s_finalScore);
    if (s_reaction != 0 || s_lag != 0 || s_lookahead != 22) {
        fprintf(out, "# At a reaction of %d ms, a lag of %d ms, looking %d frames ahead.\n",
                s_reaction * FRAME_MS, s_lag * FRAME_MS, s_lookahead);
    }
    // The tests read these two lines.
    fprintf(out, "# score %d\n", s_finalScore);
    if (s_endingSeen) {
        fprintf(out, "# the ending begins in frame %llu\n",
                static_cast<unsigned long long>(s_endingFrame));
    }
    // Frame 0 holds nothing; s_played[i] is frame i + 1. A few idle frames more at the end,
    // which the program never reaches once it has quit.
    std::vector<int32_t> frames(1, 0);
    frames.insert(frames.end(), s_played.begin(), s_played.end());
    frames.insert(frames.end(), 30, 0);
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j < frames.size() && frames[j] == frames[i]) j++;
        fprintf(out, "%zu", j - i);
        for (size_t k = 0; k < sizeof(BOT_KEYS) / sizeof(BOT_KEYS[0]); k++) {
            if (frames[i] & (1 << k)) fprintf(out, " %s", BOT_KEYS[k].name);
        }
        fputc('\n', out);
        i = j;
    }
    return fclose(out) == 0;
}

// A whole number in [low, high], or false.
static bool ParseInt(const char* value, long long low, long long high, long long* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// The output paths are taken from where the bot was started.
static std::string FromStart(const char* path) {
    std::string out = path;
    if (!out.empty() && out[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) != nullptr) out = std::string(cwd) + "/" + out;
    }
    return out;
}

int main(int argc, char** argv) {
    const char* workdir = nullptr;
    const char* outPath = nullptr;
    const char* tracePath = nullptr;
    const char* reportPath = nullptr;
    const char* settingsPath = nullptr;
    int64_t timeOfDay = 1234;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--lose") {
            s_lose = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zebun-bot: %s: unknown option or missing value\n%s", arg.c_str(),
                    USAGE);
            return 2;
        }
        const char* value = argv[++i];
        long long number = 0;
        if (arg == "--workdir") {
            workdir = value;
        } else if (arg == "--out") {
            outPath = value;
        } else if (arg == "--trace") {
            tracePath = value;
        } else if (arg == "--report") {
            reportPath = value;
        } else if (arg == "--settings") {
            settingsPath = value;
        } else if (arg == "--time" || arg == "--max-frames" || arg == "--reaction" ||
                   arg == "--lag" || arg == "--lookahead") {
            const bool delay = arg == "--reaction" || arg == "--lag";
            const long long low = arg == "--time"         ? INT64_MIN
                                  : arg == "--max-frames" ? 1
                                  : delay                 ? 0
                                                          : 4;
            const long long high = arg == "--time"         ? INT64_MAX
                                   : arg == "--max-frames" ? INT64_MAX
                                   : delay                 ? MAX_DELAY_MS
                                                           : 200;
            if (!ParseInt(value, low, high, &number)) {
                fprintf(stderr, "zebun-bot: bad value for %s: %s\n", arg.c_str(), value);
                return 2;
            }
            if (arg == "--time") timeOfDay = number;
            if (arg == "--max-frames") s_maxFrames = static_cast<uint64_t>(number);
            // Whole frames, to the nearest.
            if (arg == "--reaction")
                s_reaction = static_cast<int32_t>((number + FRAME_MS / 2) / FRAME_MS);
            if (arg == "--lag") s_lag = static_cast<int32_t>((number + FRAME_MS / 2) / FRAME_MS);
            if (arg == "--lookahead") s_lookahead = static_cast<int32_t>(number);
        } else {
            fprintf(stderr, "zebun-bot: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }
    if (outPath == nullptr) {
        fprintf(stderr, "zebun-bot: --out is needed\n%s", USAGE);
        return 2;
    }

    HeadlessReset();
    HeadlessSetTimeOfDay(timeOfDay);
    FILE* traceFile = nullptr;
    if (tracePath != nullptr) {
        traceFile = fopen(tracePath, "w");
        if (traceFile == nullptr) {
            fprintf(stderr, "zebun-bot: cannot write %s: %s\n", tracePath, strerror(errno));
            return 2;
        }
        HeadlessSetTraceEcho(traceFile);
    }
    if (reportPath != nullptr) {
        s_report = fopen(reportPath, "w");
        if (s_report == nullptr) {
            fprintf(stderr, "zebun-bot: cannot write %s: %s\n", reportPath, strerror(errno));
            return 2;
        }
    }
    const std::string out = FromStart(outPath);
    std::string settings;
    if (settingsPath != nullptr) {
        if (access(settingsPath, F_OK) == 0 && access(settingsPath, R_OK) != 0) {
            fprintf(stderr, "zebun-bot: cannot read %s: %s\n", settingsPath, strerror(errno));
            return 2;
        }
        settings = FromStart(settingsPath);
        g_settingsPath = settings.c_str();
    }
    // The bot's keys are the game's own.
    g_settingsBindKeys = false;
    if (workdir != nullptr && chdir(workdir) != 0) {
        fprintf(stderr, "zebun-bot: cannot enter %s: %s\n", workdir, strerror(errno));
        return 2;
    }
    SetKeys(0);
    HeadlessSetFrameHook(OnFrameDone);
    const int32_t code = RunGame();
    if (traceFile != nullptr) fclose(traceFile);
    if (s_report != nullptr) CloseReport("stopped");
    if (s_reportFailed) {
        fprintf(stderr, "zebun-bot: cannot write %s\n", reportPath);
        return 2;
    }
    fprintf(stderr,
            "zebun-bot: %zu frames, game %s, ending %s, %d hits, score %d, table %d %d %d %d "
            "%d, exit %d\n",
            s_played.size() + 1, s_gameSeen ? "played" : "not started",
            s_endingSeen ? "reached" : "not reached", s_hits, s_finalScore, g_hiScores[0],
            g_hiScores[1], g_hiScores[2], g_hiScores[3], g_hiScores[4], code);
    if (!WriteScript(out.c_str(), timeOfDay)) {
        fprintf(stderr, "zebun-bot: cannot write %s\n", out.c_str());
        return 2;
    }
    // Done: the ending reached, or with --lose the game lost and the title quit.
    return code == 0 && (s_lose ? s_gameSeen && !s_endingSeen : s_endingSeen) ? 0 : 1;
}
