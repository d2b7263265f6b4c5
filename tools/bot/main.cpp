// zebun-bot: plays the game headless, run exactly as zebun-replay runs it (same start-up, same
// clock, same seed from --time), choosing its keys every frame from the world state, and
// writes the keys it held as a replay script. The game is not touched: the bot only reads.
//
// By default it sees every frame as it is and its keys act at once. --reaction and --lag make
// it play at a person's pace: it decides from a picture of the world some frames old, moving
// its own figure on by the keys it has pressed since (a player knows what their hands do),
// and its keys act some frames after the decision.
#include <unistd.h>

#include <algorithm>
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
#include "world/difficulty.h"
#include "world/world.h"

static const char USAGE[] =
    "usage: zebun-bot --out FILE [--workdir DIR] [--time T] [--trace FILE] [--max-frames N]\n"
    "                 [--lose] [--reaction MS] [--lag MS] [--lookahead FRAMES]\n"
    "                 [--report FILE] [--settings FILE] [--aim-error PX] [--aim-growth PX]\n"
    "                 [--aim-every MS] [--slips PERCENT] [--slip-frames N] [--lapses N]\n"
    "                 [--lapse MS] [--by-eye] [--weapons] [--fault-seed N]\n"
    "                 [--difficulty easy|normal|hard]\n"
    "  --reaction MS       decide from the world as it was MS earlier (default 0)\n"
    "  --lag MS            the keys act MS after the decision (default 0)\n"
    "  --lookahead FRAMES  frames a plan looks ahead, 4 to 200 (default 22)\n"
    "  --report FILE       write the game's hits, milestones and crowding, one a line,\n"
    "                      and stop when the game scene ends\n"
    "  --aim-error PX      where it means to stand is off by up to PX pixels (default 0)\n"
    "  --aim-growth PX     and by up to PX more for each pixel a frame the target moves\n"
    "  --aim-every MS      the aim error is drawn again every MS (default 500)\n"
    "  --slips PERCENT     of its changes of direction come a few frames late or early\n"
    "  --slip-frames N     by 1 to N frames (default 4)\n"
    "  --lapses N          times a minute it looks away, deciding from an older picture\n"
    "  --lapse MS          for MS (default 400)\n"
    "  --by-eye            judge threats as they look: sprite outlines, and motion from\n"
    "                      what moved between two pictures (a homing shot flies straight)\n"
    "  --weapons           use the beam on big targets and the missiles on crowds when\n"
    "                      the energy is full\n"
    "  --fault-seed N      seeds the faults (default: the --time)\n"
    "  --settings FILE     read and write FILE as zebun does zebun.cfg (default: none)\n"
    "  --difficulty LEVEL  the level to play, over the settings file's (default: its, or\n"
    "                      normal)\n";

// The keys the bot may hold, with their script names.
struct BotKey {
    uint8_t dik;
    const char* name;
};
static const BotKey BOT_KEYS[] = {
    {DIK_RETURN, "RETURN"}, {DIK_UP, "UP"}, {DIK_DOWN, "DOWN"}, {DIK_LEFT, "LEFT"},
    {DIK_RIGHT, "RIGHT"},   {DIK_Z, "Z"},   {DIK_C, "C"}};
constexpr int32_t KEY_RETURN = 1 << 0;
constexpr int32_t KEY_UP = 1 << 1;
constexpr int32_t KEY_DOWN = 1 << 2;
constexpr int32_t KEY_LEFT = 1 << 3;
constexpr int32_t KEY_RIGHT = 1 << 4;
constexpr int32_t KEY_Z = 1 << 5;
constexpr int32_t KEY_C = 1 << 6;
constexpr int32_t AXIS_MASKS[2] = {KEY_LEFT | KEY_RIGHT, KEY_UP | KEY_DOWN};

constexpr int32_t FRAME_MS = 20;
constexpr int32_t MAX_DELAY_MS = 1000;
constexpr int32_t MAX_DELAY_FRAMES = MAX_DELAY_MS / FRAME_MS;
constexpr int32_t MAX_LAPSE_MS = 2000;
constexpr int32_t MAX_LAPSE_FRAMES = MAX_LAPSE_MS / FRAME_MS;

static std::vector<int32_t> s_played;  // the keys of every frame, from frame 0
static uint64_t s_maxFrames = 60000;
static bool s_lose = false;       // walk into the enemies instead of away: a lost game
static int32_t s_reaction = 0;    // frames between the world and the bot's picture of it
static int32_t s_lag = 0;         // frames between a decision and its keys
static int32_t s_lookahead = 22;  // frames looked ahead

// The faults of hands and eyes, all off by default. They draw from a generator of their own,
// never the game's, so a game stays the game its keys make.
struct Faults {
    int32_t aimError = 0;      // pixels the goal is off by at most, at rest
    int32_t aimGrowth = 0;     // and more for each pixel a frame the target moves
    int32_t aimEvery = 25;     // frames between draws of the aim error
    int32_t slips = 0;         // percent of changes of direction that slip
    int32_t slipFrames = 4;    // by 1 to this many frames
    int32_t lapses = 0;        // looks away a minute
    int32_t lapseFrames = 20;  // frames a look away lasts
    bool byEye = false;
    bool weapons = false;
};
static Faults s_faults;
static uint64_t s_faultState = 0;

// splitmix64: small, and the same everywhere.
static uint64_t FaultNext() {
    uint64_t z = (s_faultState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
// 0 .. n - 1.
static int32_t FaultBelow(int32_t n) {
    return n <= 1 ? 0 : static_cast<int32_t>(FaultNext() % static_cast<uint64_t>(n));
}
// -r .. r, more often near 0 (the sum of two draws), as a hand's spread is.
static int32_t FaultSpread(int32_t r) {
    if (r <= 0) return 0;
    return (FaultBelow(r + 1) + FaultBelow(r + 1)) - r;
}

// Progress through the scenes.
static int32_t s_lastScene = SCENE_TITLE;
static int32_t s_sceneFrames = 0;  // frames since the current scene began
static bool s_gameSeen = false;
static bool s_endingSeen = false;
static int32_t s_hits = 0;
static int32_t s_lastLife = 100;
static int32_t s_finalScore = 0;
static uint64_t s_endingFrame = 0;  // the frame that switched to the ending

// The world as the bot saw it, one picture a frame of play, kept as long as the reaction and
// a look away need; picture n is the world after the n-th frame of play (counted from 0).
struct Picture {
    Enemy enemies[ENEMY_COUNT];
    EnemyShot shots[ENEMY_SHOT_COUNT];
    int32_t playerX, playerY, life, energy, aim;
    uint8_t hitState, weapon, pose;
};
constexpr int32_t PICTURES = MAX_DELAY_FRAMES + MAX_LAPSE_FRAMES + 2;
static Picture s_pictures[PICTURES];
static int32_t s_playFrames = 0;        // pictures taken
static std::vector<int32_t> s_decided;  // the keys decided, one a frame of play
static std::vector<int32_t> s_acted;    // the keys the hands play for each decision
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
    p.energy = g_player.energy;
    p.aim = g_player.aim;
    p.hitState = g_player.hitState;
    p.weapon = g_player.weapon;
    p.pose = g_player.pose;
    s_playFrames++;
}

// The picture of `age` frames ago (0 the newest), or null before the first.
static const Picture* PictureAged(int32_t age) {
    const int32_t n = s_playFrames - 1 - age;
    return n >= 0 ? &s_pictures[n % PICTURES] : nullptr;
}

static bool OnScreen(float x, float y, int32_t w, int32_t h) {
    return x < 640.0f && y < 400.0f && x + static_cast<float>(w) > 0.0f &&
           y + static_cast<float>(h) > 0.0f;
}

static void GatherThreats(const Picture& seen, const Picture* before) {
    s_threatCount = 0;
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = seen.enemies[i];
        if (!e.active) continue;
        // A player who knows the weapons stands in the way of an enemy that one shot kills:
        // the shot gets there first.
        if (s_faults.weapons && e.hp <= 10 && seen.weapon == 0 && e.x > seen.playerX + 120 &&
            e.y < seen.playerY + 42 && e.y + static_cast<float>(e.h) > seen.playerY + 24) {
            continue;
        }
        Threat& t = s_threats[s_threatCount++];
        if (s_faults.byEye) {
            // The outline drawn, not the box that hits.
            t.x = static_cast<float>(static_cast<int32_t>(e.x));
            t.y = static_cast<float>(static_cast<int32_t>(e.y));
            t.w = e.w;
            t.h = e.h;
        } else {
            HitBoxPair pair = {};
            GetEnemyHitBox(&pair, &e);
            t.x = static_cast<float>(pair.bLeft);
            t.y = static_cast<float>(pair.bTop);
            t.w = pair.bWidth;
            t.h = pair.bHeight;
        }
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
        if (s_faults.byEye) {
            // What it moved since the picture before; a shot not seen before stands still.
            const bool known = before != nullptr && before->shots[i].type != 0;
            t.vx = known ? s.x - before->shots[i].x : 0.0f;
            t.vy = known ? s.y - before->shots[i].y : 0.0f;
            if (std::fabs(t.vx) > 20.0f || std::fabs(t.vy) > 20.0f) t.vx = t.vy = 0.0f;
            continue;
        }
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

// The enemy to shoot at (its slot, or -1) and where the player wants to stand for it.
static int32_t ChooseGoal(const Picture& seen, int32_t playerX, int32_t* goalX, int32_t* goalY) {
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
    if (best < 0) return -1;
    const Enemy& e = seen.enemies[best];
    // The shot flies at y + 24 .. y + 42: put its middle on the enemy's middle.
    *goalY = static_cast<int32_t>(e.y) + e.h / 2 - 33;
    int32_t x = static_cast<int32_t>(e.x) - 260;
    if (x > 140) x = 140;
    *goalX = x;
    return best;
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

// The aim error: an offset of the goal, drawn again every so often or for a new target.
static int32_t s_aimDx = 0;
static int32_t s_aimDy = 0;
static int32_t s_aimAge = 0;
static int32_t s_aimTarget = -2;

static void MisjudgeGoal(const Picture& seen, const Picture* before, int32_t target, int32_t* goalX,
                         int32_t* goalY) {
    if (s_faults.aimError <= 0 && s_faults.aimGrowth <= 0) return;
    if (++s_aimAge >= s_faults.aimEvery || target != s_aimTarget) {
        float speed = 0.0f;
        if (target >= 0 && before != nullptr && before->enemies[target].active) {
            const float vx = seen.enemies[target].x - before->enemies[target].x;
            const float vy = seen.enemies[target].y - before->enemies[target].y;
            speed = std::sqrt(vx * vx + vy * vy);
            if (speed > 20.0f) speed = 0.0f;
        }
        // Aiming at something moving is less sure, the more so the faster it goes.
        const int32_t r = s_faults.aimError +
                          static_cast<int32_t>(static_cast<float>(s_faults.aimGrowth) * speed);
        s_aimDx = FaultSpread(r);
        s_aimDy = FaultSpread(r);
        s_aimAge = 0;
        s_aimTarget = target;
    }
    *goalX += s_aimDx;
    *goalY += s_aimDy;
}

// What the plan of this frame saw.
struct Plan {
    int32_t keys;
    bool danger;  // the best plan is still hit within the lookahead
};

// Where a plan sets out from and what it makes for.
struct PlanStart {
    int32_t x;
    int32_t y;
    int32_t aim;
    int32_t goalX;
    int32_t goalY;
    double wantAim;  // the beam's angle to the target, when the plan steers it
    int32_t delay;   // frames from the picture to the plan's first
    int32_t step;
    bool canMove;
    bool steerAim;
};

// Where the keys already pressed take the figure before the plan's first move: the moves
// decided since the picture and those still on their way.
static void PlanStartPosition(const Picture& seen, PlanStart* s) {
    s->x = seen.playerX;
    s->y = seen.playerY;
    if (!s->canMove) return;
    const int32_t count = static_cast<int32_t>(s_decided.size());
    for (int32_t k = count - s->delay; k < count; k++) {
        const int32_t keys = k >= 0 ? s_decided[k] : 0;
        s->x = ClampX(s->x + s->step * KeysDx(keys), PoseWidth(KeysDx(keys)));
        s->y = ClampY(s->y + s->step * KeysDy(keys));
    }
}

// The beam turns with the up and down keys: the angle it wants to the target's middle.
static double WantedAim(const Picture& seen, int32_t target, const PlanStart& s) {
    const Enemy& e = seen.enemies[target];
    HitBoxPair pair = {};
    GetEnemyHitBox(&pair, &e);
    const double tx = pair.bLeft + pair.bWidth / 2.0 + s_aimDx - (s.x + 26);
    const double ty = pair.bTop + pair.bHeight / 2.0 + s_aimDy - (s.y + 16);
    return std::atan2(ty, tx) * 57.29577951308232;
}

// Losing on purpose: the goal is the nearest threat, centre on centre.
static void GoalOnNearestThreat(const Picture& seen, int32_t* goalX, int32_t* goalY) {
    float bestDistance = 1e18f;
    for (int32_t i = 0; i < s_threatCount; i++) {
        const Threat& t = s_threats[i];
        const float cx = t.x + static_cast<float>(t.w) / 2.0f;
        const float cy = t.y + static_cast<float>(t.h) / 2.0f;
        const float dx = cx - static_cast<float>(seen.playerX + 27);
        const float dy = cy - static_cast<float>(seen.playerY + 33);
        if (cx < 0.0f || cx > 640.0f || cy < 0.0f || cy > 400.0f) continue;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            *goalX = static_cast<int32_t>(cx) - 27;
            *goalY = static_cast<int32_t>(cy) - 33;
        }
    }
}

// One two-step plan followed through the lookahead: its score, and in *hitOut whether it
// is hit on the way.
static double ScorePlan(const PlanStart& s, int32_t first, int32_t second, bool* hitOut) {
    const int32_t dx1 = first % 3 - 1;
    const int32_t dy1 = first / 3 - 1;
    const int32_t dx2 = second % 3 - 1;
    const int32_t dy2 = second / 3 - 1;
    int32_t x = s.x;
    int32_t y = s.y;
    int32_t aim = s.aim;
    int32_t firstHit = s_lookahead + 1;
    int32_t near = 0;
    // The nearest the plan comes to the goal, and the sooner the better: a plan that only
    // gets there at the end of a long look would never leave.
    double closest = std::abs(x - s.goalX) + 2.0 * std::abs(y - s.goalY);
    for (int32_t t = 1; t <= s_lookahead; t++) {
        const int32_t dx = t <= PLAN_FIRST ? dx1 : dx2;
        const int32_t dy = t <= PLAN_FIRST ? dy1 : dy2;
        const int32_t w = PoseWidth(dx);
        if (s.canMove) {
            x = ClampX(x + s.step * dx, w);
            y = ClampY(y + s.step * dy);
            aim = std::min(30, std::max(-70, aim + 2 * dy));
        }
        closest = std::min(closest, std::abs(x - s.goalX) + 2.0 * std::abs(y - s.goalY) + 0.5 * t);
        if (s.delay + t < s_invulnerable - 2) continue;
        const int32_t cx = x + (w >> 1);
        const int32_t cy = y + (PLAYER_H >> 1);
        if (Touches(cx, cy, s.delay + t)) {
            firstHit = t;
            break;
        }
        // Room to spare: the same test with the probes moved a little.
        if (t <= 8 && (Touches(cx + 10, cy, s.delay + t) || Touches(cx - 10, cy, s.delay + t) ||
                       Touches(cx, cy + 10, s.delay + t) || Touches(cx, cy - 10, s.delay + t))) {
            near++;
        }
    }
    double score = 0.0;
    const bool hit = firstHit <= s_lookahead;
    if (hit && !s_lose) {
        score -= 100000.0 * (s_lookahead + 1 - firstHit);
    }
    if (!s_lose) score -= 40.0 * near;
    if (s.steerAim) {
        score -= std::abs(x - s.goalX) + 10.0 * std::abs(aim - s.wantAim);
    } else if (s_faults.weapons) {
        score -= closest;
    } else {
        score -= std::abs(x - s.goalX) + 2.0 * std::abs(y - s.goalY);
    }
    // Calm hands: no change of direction without a reason.
    if (dx1 != dx2 || dy1 != dy2) score -= 1.0;
    *hitOut = hit;
    return score;
}

// Tries every two-step plan of moves from the picture `age` frames old and returns the keys of
// the first move of the best. `step` is the pixels a frame the figure moves (1 while it aims).
static Plan PlanMove(int32_t age, int32_t step, bool steerAim) {
    PlanStart s = {};
    s.delay = age + s_lag;
    s.step = step;
    s.steerAim = steerAim;
    const Picture* seen = PictureAged(age);
    if (seen == nullptr) return {0, false};
    const Picture* before = PictureAged(age + 1);
    GatherThreats(*seen, before);
    if (seen->life < s_seenLife) s_invulnerable = 155;
    s_seenLife = seen->life;
    if (s_invulnerable > 0) s_invulnerable--;
    s.canMove = seen->hitState == 0 || seen->hitState == 4;
    PlanStartPosition(*seen, &s);
    s.aim = seen->aim;

    const int32_t target = ChooseGoal(*seen, seen->playerX, &s.goalX, &s.goalY);
    MisjudgeGoal(*seen, before, target, &s.goalX, &s.goalY);
    s.wantAim = steerAim && target >= 0 ? WantedAim(*seen, target, s) : 0.0;
    if (s_lose) GoalOnNearestThreat(*seen, &s.goalX, &s.goalY);
    double bestScore = -1e18;
    int32_t bestFirst = 4;  // standing still
    bool bestHit = false;
    for (int32_t first = 0; first < 9; first++) {
        for (int32_t second = 0; second < 9; second++) {
            bool hit = false;
            const double score = ScorePlan(s, first, second, &hit);
            if (score > bestScore) {
                bestScore = score;
                bestFirst = first;
                bestHit = hit;
            }
        }
    }
    return {MoveKeys(bestFirst % 3 - 1, bestFirst / 3 - 1), bestHit};
}

// A look away: for a while the bot decides from the last picture it saw, growing older.
static int32_t s_lapseLeft = 0;
static int32_t s_lapseAge = 0;

static int32_t PictureAge() {
    if (s_lapseLeft > 0) {
        s_lapseLeft--;
        s_lapseAge++;
    } else {
        s_lapseAge = 0;
        // Looks away a minute, as a chance a frame.
        if (s_faults.lapses > 0 && FaultBelow(60 * 50) < s_faults.lapses) {
            s_lapseLeft = s_faults.lapseFrames;
        }
    }
    return std::min(s_reaction + s_lapseAge, PICTURES - 2);
}

// The weapons, as a player uses them: the shot all along; with a full bar, the beam on a boss
// or a big enemy, the missiles on a crowd, until the energy is spent. C steps the weapon
// 0 -> 1 -> 2 -> 0.
enum Spend { SPEND_NONE, SPEND_BEAM, SPEND_MISSILES };
static int32_t s_spend = SPEND_NONE;
static int32_t s_spendFrames = 0;
static int32_t s_cPresses = 0;  // C presses decided: the weapon chosen is this modulo 3
static bool s_cHeld = false;
static int32_t s_holdOff = 0;  // decisions left with Z let go, to dodge at full speed
static int32_t s_zSince = 0;   // decisions since Z was last let go

static int32_t s_spendEnergy = 0;  // the energy last seen while spending
static int32_t s_spendIdle = 0;    // frames it has not fallen

static void ChooseSpend(const Picture& seen, bool beamTarget) {
    if (s_spend != SPEND_NONE) {
        s_spendFrames++;
        s_spendIdle = seen.energy < s_spendEnergy ? 0 : s_spendIdle + 1;
        s_spendEnergy = seen.energy;
        const bool spent = s_spend == SPEND_BEAM ? seen.energy <= 0 : seen.energy < 10;
        // Spent, or it would not go: back to the shot.
        if ((spent && s_spendFrames > 30) || s_spendIdle > 75) s_spend = SPEND_NONE;
        return;
    }
    if (seen.energy < 60 || seen.hitState != 0) return;
    int32_t onScreen = 0;
    for (const Enemy& e : seen.enemies) {
        if (e.active && e.hp > 0 && OnScreen(e.x, e.y, e.w, e.h)) onScreen++;
    }
    // The beam on a big target that holds still, lined up; the missiles on a crowd.
    if (beamTarget)
        s_spend = SPEND_BEAM;
    else if (onScreen >= 4 && seen.energy >= 100)
        s_spend = SPEND_MISSILES;
    s_spendFrames = 0;
    s_spendIdle = 0;
    s_spendEnergy = seen.energy;
}

// Whether the beam, as the picture shows it, runs through the box of the enemy in `slot`.
static bool BeamOnTarget(const Picture& seen, int32_t slot) {
    if (slot < 0) return false;
    HitBoxPair pair = {};
    GetEnemyHitBox(&pair, &seen.enemies[slot]);
    const double dx = pair.bLeft + pair.bWidth / 2.0 - (seen.playerX + 26);
    if (dx <= 0.0) return false;
    const double y = seen.playerY + 16 + std::tan(seen.aim / 57.29577951308232) * dx;
    return y > pair.bTop && y < pair.bTop + pair.bHeight;
}

static int32_t s_beamMisses = 0;  // frames in a row the beam has been seen off its target

// The keys of this frame's decision.
static int32_t Decide() {
    const int32_t age = PictureAge();
    if (!s_faults.weapons) return PlanMove(age, 4, false).keys | KEY_Z;
    const Picture* seen = PictureAged(age);
    if (seen == nullptr) return KEY_Z;
    int32_t goalX = 0;
    int32_t goalY = 0;
    const int32_t target = ChooseGoal(*seen, seen->playerX, &goalX, &goalY);
    // The beam wants a big target that holds still, and the figure lined up with it.
    bool beamTarget = false;
    const Picture* before = PictureAged(age + 1);
    if (target >= 0 && before != nullptr && before->enemies[target].active) {
        const Enemy& e = seen->enemies[target];
        beamTarget = (e.kind == KIND_SURA || e.kind == KIND_BOSS || e.hp >= 150) &&
                     std::fabs(e.y - before->enemies[target].y) < 0.6f &&
                     std::abs(seen->playerY - goalY) <= 12;
    }
    ChooseSpend(*seen, beamTarget);
    const int32_t want = s_spend == SPEND_BEAM ? 1 : s_spend == SPEND_MISSILES ? 2 : 0;
    const int32_t chosen = s_cPresses % 3;
    int32_t extra = 0;
    if (chosen != want) {
        // One press a frame, let go between.
        s_cHeld = !s_cHeld;
        if (s_cHeld) {
            s_cPresses++;
            extra |= KEY_C;
        }
        s_zSince = 0;
        return PlanMove(age, 4, false).keys | extra | (chosen == 0 ? KEY_Z : 0);
    }
    s_cHeld = false;
    if (want == 0) return PlanMove(age, 4, false).keys | KEY_Z;
    if (want == 1 && seen->pose == 5 && seen->energy > 0) {
        s_beamMisses = BeamOnTarget(*seen, target) ? 0 : s_beamMisses + 1;
        // A beam seen off its mark is let go, to keep the energy for a better line.
        if (s_beamMisses >= 8) {
            s_spend = SPEND_NONE;
            s_beamMisses = 0;
        }
    }
    if (s_holdOff > 0) {
        s_holdOff--;
        s_zSince = 0;
        return PlanMove(age, 4, false).keys;
    }
    // Aiming, the figure crawls: once Z has been held through the delay, plan at 1 pixel.
    const bool slow = s_zSince > age + s_lag;
    const bool steer = slow && want == 1 && seen->pose == 5;
    const Plan plan = PlanMove(age, slow ? 1 : 4, steer);
    if (plan.danger && slow) {
        // Too slow to get away: let go and run.
        s_spend = SPEND_NONE;
        s_holdOff = 3;
        s_zSince = 0;
        return PlanMove(age, 4, false).keys;
    }
    s_zSince++;
    return plan.keys | KEY_Z;
}

// Slips: a change of direction the hands make a few frames late, or early (which they can
// only do to keys not yet played).
static int32_t s_slipUntil[2] = {-1, -1};
static int32_t s_slipValue[2] = {0, 0};

static void PlayWithSlips() {
    const int32_t n = static_cast<int32_t>(s_decided.size()) - 1;
    int32_t keys = s_decided[n];
    s_acted.push_back(keys);
    if (s_faults.slips <= 0 || n == 0) return;
    for (int32_t a = 0; a < 2; a++) {
        const int32_t mask = AXIS_MASKS[a];
        if (n <= s_slipUntil[a]) {
            keys = (keys & ~mask) | s_slipValue[a];
            continue;
        }
        const int32_t was = s_decided[n - 1] & mask;
        const int32_t now = s_decided[n] & mask;
        if (was == now || FaultBelow(100) >= s_faults.slips) continue;
        const int32_t by = 1 + FaultBelow(s_faults.slipFrames);
        // Early only into the keys still on their way.
        const int32_t early = std::min(by, s_lag);
        if (early > 0 && FaultBelow(2) == 0) {
            for (int32_t j = n - early; j < n; j++) s_acted[j] = (s_acted[j] & ~mask) | now;
        } else {
            s_slipUntil[a] = n + by - 1;
            s_slipValue[a] = was;
            keys = (keys & ~mask) | was;
        }
    }
    s_acted[n] = keys;
}

// One frame of play: the picture, the decision, and the keys that act now.
static int32_t PlayFrame() {
    TakePicture();
    s_decided.push_back(Decide());
    PlayWithSlips();
    const int32_t acting = static_cast<int32_t>(s_acted.size()) - 1 - s_lag;
    // Before the first decision arrives the old bot already held Z.
    return acting >= 0 ? s_acted[acting] : (s_faults.weapons ? 0 : KEY_Z);
}

// --report: what the playtest reads. One line an event, words separated by spaces:
//   hit PLAY CLOCK BEYOND LIFE body KIND | shot KIND AIM
//   second PLAY CLOCK BEYOND ENEMIES SHOTS SCORE CHAIN GAUGE   (the most on the screen
//                                            during that second; the score and the chain at
//                                            its end; the lowest the chain gauge stood in it)
//   enemy PLAY CLOCK BEYOND killed|left KIND VARIANT SEEN Y   (an enemy's end; the stage
//                                            clock and the y it was first seen at tell the
//                                            spawn record)
//   midboss PLAY CLOCK, midboss-killed ..., lastboss ..., lastboss-killed ...
//   chain PLAY CLOCK BEYOND LENGTH   (a chain broke; its length)
//   lull PLAY CLOCK BEYOND FRAMES enemy|shot boss|-   (a second or more with no enemy, or
//                                            no enemy shot, on the screen, told where it
//                                            began; boss: it ended as a boss came in)
//   section PLAY CLOCK BEYOND stage1|midboss|stage2|lastboss SCORE LONGEST   (the score won
//                                            in that part of the game and its longest chain)
//   weapons PLAY CLOCK BEYOND BEAM MISSILES   (frames the beam was on, missiles launched)
//   end PLAY CLOCK BEYOND cleared|lost|stopped HITS SCORE
// PLAY counts frames of play; BEYOND counts the frames the clock has stood at the mid-boss's
// hold or at its end, which a stage clock alone does not tell apart.
static FILE* s_report = nullptr;
static int32_t s_reportPlay = 0;  // frames of play so far
static int32_t s_beyond = 0;
static int32_t s_secondEnemies = 0;
static int32_t s_secondShots = 0;
static int32_t s_secondGauge = 100;  // the lowest the chain gauge stood in the second
static bool s_midBossSeen = false;
static bool s_midBossKilled = false;
static bool s_lastBossSeen = false;
static bool s_lastBossKilled = false;
static int32_t s_lastChain = 0;
static int32_t s_sectionScore = 0;    // the score when the section began
static int32_t s_sectionLongest = 0;  // the longest chain of the section
static int32_t s_section = 0;
struct Lull {
    int32_t frames, play, clock, beyond;
};
static Lull s_lulls[2] = {};  // no enemy, no enemy shot
static int32_t s_beamFrames = 0;
static int32_t s_missiles = 0;
static uint8_t s_homerStates[HOMER_COUNT] = {};
// Each slot's enemy as first seen, to tell which one was killed or left.
struct Seen {
    bool active;
    int32_t clock, x, y, kind, variant;
};
static Seen s_seen[ENEMY_COUNT] = {};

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

static void EndSection(int32_t score) {
    static const char* const NAMES[] = {"stage1", "midboss", "stage2", "lastboss"};
    if (s_section > 3) return;
    char rest[64];
    snprintf(rest, sizeof(rest), " %s %d %d", NAMES[s_section], score - s_sectionScore,
             s_sectionLongest);
    ReportLine("section", rest);
    s_section++;
    s_sectionScore = score;
    s_sectionLongest = g_comboCount;
}

// A stretch with nothing of one sort on the screen, told when it ends.
static void TrackLull(int32_t which, bool empty, bool bossCame) {
    Lull& l = s_lulls[which];
    if (empty && !s_lastBossKilled) {
        if (l.frames++ == 0) {
            l.play = s_reportPlay;
            l.clock = g_stageClock;
            l.beyond = s_beyond;
        }
        return;
    }
    if (l.frames >= 50) {
        fprintf(s_report, "lull %d %d %d %d %s %s\n", l.play, l.clock, l.beyond, l.frames,
                which == 0 ? "enemy" : "shot", bossCame ? "boss" : "-");
    }
    l.frames = 0;
}

static void ReportFrame(bool hit) {
    if (g_gamePhase == PHASE_OPENING) return;
    if (g_comboCount > s_sectionLongest) s_sectionLongest = g_comboCount;
    if (g_beam[0].active) s_beamFrames++;
    for (int32_t i = 0; i < HOMER_COUNT; i++) {
        if (g_homers[i].state == HOMER_LAUNCH && s_homerStates[i] != HOMER_LAUNCH) s_missiles++;
        s_homerStates[i] = g_homers[i].state;
    }
    static int32_t lastClock = -1;
    s_beyond = g_stageClock == lastClock ? s_beyond + 1 : 0;
    lastClock = g_stageClock;
    if (hit) ReportHit();
    for (int32_t i = 0; i < ENEMY_COUNT; i++) {
        const Enemy& e = g_enemies[i];
        Seen& was = s_seen[i];
        if (was.active && !e.active) {
            char rest[96];
            snprintf(rest, sizeof(rest), " %s %s %d %d %d", e.hp <= 0 ? "killed" : "left",
                     KindName(was.kind), was.variant, was.clock, was.y);
            ReportLine("enemy", rest);
        }
        if (!was.active && e.active) {
            was.clock = g_stageClock;
            was.x = static_cast<int32_t>(e.x);
            was.y = static_cast<int32_t>(e.y);
            was.kind = e.kind;
            was.variant = e.variant;
        }
        was.active = e.active != 0;
    }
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
            EndSection(g_score);
        }
        if (e.kind == KIND_BOSS && !s_lastBossSeen) {
            s_lastBossSeen = true;
            ReportLine("lastboss", "");
            while (s_section < 3) EndSection(g_score);
        }
    }
    bool bossOnScreen = false;
    for (const Enemy& e : g_enemies) {
        if (e.active && (e.kind == KIND_SURA || e.kind == KIND_BOSS) &&
            OnScreen(e.x, e.y, e.w, e.h))
            bossOnScreen = true;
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
        EndSection(g_score);
    }
    if (s_lastBossSeen && !s_lastBossKilled) {
        bool alive = false;
        for (const Enemy& e : g_enemies) alive = alive || (e.active && e.kind == KIND_BOSS);
        if (!alive) {
            s_lastBossKilled = true;
            ReportLine("lastboss-killed", "");
        }
    }
    TrackLull(0, enemies == 0, bossOnScreen);
    TrackLull(1, shots == 0, bossOnScreen);
    if (s_lastChain > 0 && g_comboCount == 0) {
        char rest[32];
        snprintf(rest, sizeof(rest), " %d", s_lastChain);
        ReportLine("chain", rest);
    }
    s_lastChain = g_comboCount;
    if (enemies > s_secondEnemies) s_secondEnemies = enemies;
    if (shots > s_secondShots) s_secondShots = shots;
    if (g_comboGauge < s_secondGauge) s_secondGauge = g_comboGauge;
    s_reportPlay++;
    if (s_reportPlay % 50 == 0) {
        char rest[64];
        snprintf(rest, sizeof(rest), " %d %d %d %d %d", s_secondEnemies, s_secondShots, g_score,
                 g_comboCount, s_secondGauge);
        fprintf(s_report, "second %d %d %d%s\n", s_reportPlay / 50 - 1, g_stageClock, s_beyond,
                rest);
        s_secondEnemies = 0;
        s_secondShots = 0;
        s_secondGauge = 100;
    }
}

static bool s_reportFailed = false;

static void CloseReport(const char* how) {
    TrackLull(0, false, false);
    TrackLull(1, false, false);
    // The game scene has ended: its last score.
    while (s_section <= 3) EndSection(s_finalScore);
    char rest[32];
    snprintf(rest, sizeof(rest), " %d %d", s_beamFrames, s_missiles);
    ReportLine("weapons", rest);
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
            if (g_gamePhase == PHASE_OPENING) return 0;
            // Z held throughout: a shot on the first frame and every sixth after.
            return PlayFrame();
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
    const Faults& f = s_faults;
    if (f.aimError || f.aimGrowth || f.slips || f.lapses || f.byEye || f.weapons) {
        fprintf(out,
                "# Faults: aim off by %d px + %d px a pixel a frame of the target's speed, drawn "
                "every %d ms; %d %% of turns slipping by up to %d frames; %d looks away a "
                "minute of %d ms;%s%s.\n",
                f.aimError, f.aimGrowth, f.aimEvery * FRAME_MS, f.slips, f.slipFrames, f.lapses,
                f.lapseFrames * FRAME_MS, f.byEye ? " threats judged by eye;" : "",
                f.weapons ? " beam and missiles used" : " the shot only");
    }
    // Absent means Normal, as in a recording.
    if (g_difficulty != DIFFICULTY_NORMAL) {
        fprintf(out, "SETTINGS difficulty=%s\n", DifficultyName(g_difficulty));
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

// --time, --max-frames, --reaction, --lag and --lookahead; false (said) for a bad value.
static bool ReadTimingOption(const std::string& arg, const char* value, int64_t* timeOfDay) {
    long long number = 0;
    const bool delay = arg == "--reaction" || arg == "--lag";
    const long long low = arg == "--time" ? INT64_MIN : arg == "--max-frames" ? 1 : delay ? 0 : 4;
    const long long high = arg == "--time"         ? INT64_MAX
                           : arg == "--max-frames" ? INT64_MAX
                           : delay                 ? MAX_DELAY_MS
                                                   : 200;
    if (!ParseInt(value, low, high, &number)) {
        fprintf(stderr, "zebun-bot: bad value for %s: %s\n", arg.c_str(), value);
        return false;
    }
    if (arg == "--time") *timeOfDay = number;
    if (arg == "--max-frames") s_maxFrames = static_cast<uint64_t>(number);
    // Whole frames, to the nearest.
    if (arg == "--reaction") s_reaction = static_cast<int32_t>((number + FRAME_MS / 2) / FRAME_MS);
    if (arg == "--lag") s_lag = static_cast<int32_t>((number + FRAME_MS / 2) / FRAME_MS);
    if (arg == "--lookahead") s_lookahead = static_cast<int32_t>(number);
    return true;
}

// The human faults' options and --fault-seed; false (said) for a bad value.
static bool ReadFaultOption(const std::string& arg, const char* value, long long* faultSeed,
                            bool* faultSeedGiven) {
    long long number = 0;
    const bool seed = arg == "--fault-seed";
    const long long low = seed ? INT64_MIN : arg == "--aim-every" || arg == "--slip-frames" ? 1 : 0;
    const long long high = seed                     ? INT64_MAX
                           : arg == "--slips"       ? 100
                           : arg == "--slip-frames" ? 25
                           : arg == "--lapse"       ? MAX_LAPSE_MS
                           : arg == "--aim-every"   ? 10000
                                                    : 200;
    if (!ParseInt(value, low, high, &number)) {
        fprintf(stderr, "zebun-bot: bad value for %s: %s\n", arg.c_str(), value);
        return false;
    }
    const int32_t n = static_cast<int32_t>(number);
    const int32_t frames = static_cast<int32_t>((number + FRAME_MS / 2) / FRAME_MS);
    if (arg == "--aim-error") s_faults.aimError = n;
    if (arg == "--aim-growth") s_faults.aimGrowth = n;
    if (arg == "--aim-every") s_faults.aimEvery = std::max(1, frames);
    if (arg == "--slips") s_faults.slips = n;
    if (arg == "--slip-frames") s_faults.slipFrames = n;
    if (arg == "--lapses") s_faults.lapses = n;
    if (arg == "--lapse") s_faults.lapseFrames = frames;
    if (seed) {
        *faultSeed = number;
        *faultSeedGiven = true;
    }
    return true;
}

// What the command line asks for.
struct BotOptions {
    const char* workdir = nullptr;
    const char* outPath = nullptr;
    const char* tracePath = nullptr;
    const char* reportPath = nullptr;
    const char* settingsPath = nullptr;
    int64_t timeOfDay = 1234;
    long long faultSeed = 0;
    bool faultSeedGiven = false;
};

// Reads the options into *o and the bot's own settings: -1 to go on, else the exit code.
static int ReadOptions(int argc, char** argv, BotOptions* o) {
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
        if (arg == "--by-eye" || arg == "--weapons") {
            (arg == "--by-eye" ? s_faults.byEye : s_faults.weapons) = true;
            continue;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "zebun-bot: %s: unknown option or missing value\n%s", arg.c_str(),
                    USAGE);
            return 2;
        }
        const char* value = argv[++i];
        if (arg == "--workdir") {
            o->workdir = value;
        } else if (arg == "--out") {
            o->outPath = value;
        } else if (arg == "--trace") {
            o->tracePath = value;
        } else if (arg == "--report") {
            o->reportPath = value;
        } else if (arg == "--settings") {
            o->settingsPath = value;
        } else if (arg == "--difficulty") {
            int8_t level = DIFFICULTY_NORMAL;
            if (!ParseDifficulty(value, &level)) {
                fprintf(stderr, "zebun-bot: --difficulty is easy, normal or hard, not %s\n", value);
                return 2;
            }
            g_settingsOverride = std::string("difficulty = ") + value + "\n";
        } else if (arg == "--time" || arg == "--max-frames" || arg == "--reaction" ||
                   arg == "--lag" || arg == "--lookahead") {
            if (!ReadTimingOption(arg, value, &o->timeOfDay)) return 2;
        } else if (arg == "--aim-error" || arg == "--aim-growth" || arg == "--aim-every" ||
                   arg == "--slips" || arg == "--slip-frames" || arg == "--lapses" ||
                   arg == "--lapse" || arg == "--fault-seed") {
            if (!ReadFaultOption(arg, value, &o->faultSeed, &o->faultSeedGiven)) return 2;
        } else {
            fprintf(stderr, "zebun-bot: unknown option %s\n%s", arg.c_str(), USAGE);
            return 2;
        }
    }
    if (o->outPath == nullptr) {
        fprintf(stderr, "zebun-bot: --out is needed\n%s", USAGE);
        return 2;
    }
    return -1;
}

// Opens the trace and the report, finds the settings file and enters the working folder;
// false, said on stderr, when one of them cannot be.
static bool OpenFiles(const BotOptions& o, FILE** traceFile, std::string* settings) {
    if (o.tracePath != nullptr) {
        *traceFile = fopen(o.tracePath, "w");
        if (*traceFile == nullptr) {
            fprintf(stderr, "zebun-bot: cannot write %s: %s\n", o.tracePath, strerror(errno));
            return false;
        }
        HeadlessSetTraceEcho(*traceFile);
    }
    if (o.reportPath != nullptr) {
        s_report = fopen(o.reportPath, "w");
        if (s_report == nullptr) {
            fprintf(stderr, "zebun-bot: cannot write %s: %s\n", o.reportPath, strerror(errno));
            return false;
        }
    }
    if (o.settingsPath != nullptr) {
        if (access(o.settingsPath, F_OK) == 0 && access(o.settingsPath, R_OK) != 0) {
            fprintf(stderr, "zebun-bot: cannot read %s: %s\n", o.settingsPath, strerror(errno));
            return false;
        }
        *settings = FromStart(o.settingsPath);
        g_settingsPath = settings->c_str();
    }
    // The bot's keys are the game's own.
    g_settingsBindKeys = false;
    if (o.workdir != nullptr && chdir(o.workdir) != 0) {
        fprintf(stderr, "zebun-bot: cannot enter %s: %s\n", o.workdir, strerror(errno));
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    BotOptions o;
    const int stop = ReadOptions(argc, argv, &o);
    if (stop >= 0) return stop;

    s_faultState = static_cast<uint64_t>(o.faultSeedGiven ? o.faultSeed : o.timeOfDay) ^ 0x7A6275u;
    HeadlessReset();
    HeadlessSetTimeOfDay(o.timeOfDay);
    FILE* traceFile = nullptr;
    // Taken from where the bot started, before it enters the working folder.
    const std::string out = FromStart(o.outPath);
    std::string settings;
    if (!OpenFiles(o, &traceFile, &settings)) return 2;
    SetKeys(0);
    HeadlessSetFrameHook(OnFrameDone);
    const int32_t code = RunGame();
    if (traceFile != nullptr) fclose(traceFile);
    if (s_report != nullptr) CloseReport("stopped");
    if (s_reportFailed) {
        fprintf(stderr, "zebun-bot: cannot write %s\n", o.reportPath);
        return 2;
    }
    fprintf(stderr,
            "zebun-bot: %zu frames, game %s, ending %s, %d hits, score %d, table %d %d %d %d "
            "%d, exit %d\n",
            s_played.size() + 1, s_gameSeen ? "played" : "not started",
            s_endingSeen ? "reached" : "not reached", s_hits, s_finalScore, g_hiScores[0],
            g_hiScores[1], g_hiScores[2], g_hiScores[3], g_hiScores[4], code);
    if (!WriteScript(out.c_str(), o.timeOfDay)) {
        fprintf(stderr, "zebun-bot: cannot write %s\n", out.c_str());
        return 2;
    }
    // Done: the ending reached, or with --lose the game lost and the title quit.
    return code == 0 && (s_lose ? s_gameSeen && !s_endingSeen : s_endingSeen) ? 0 : 1;
}
