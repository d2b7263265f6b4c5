// No heap allocation during play. This program replaces the C++ allocation functions and
// malloc's family with counting ones, starts the game scene in the default game's working
// folder, and plays 10,000 frames through the shell's frame (world step, picture, flip,
// the frame's audio mix) with a scripted player. Counted: every operator new, and every
// malloc, calloc, realloc and aligned allocation, made on the playing thread; the music's
// (called from libfluidsynth, or the glib and OpenMP runtime it works through) are counted
// apart, so that a failure says whose they are. A scene init may allocate, so a frame that
// switches scenes is left out, and play restarts. Once the soundfont is in, the synth has
// rendered its first block before play begins: OpenMP sets up its team for the rendering
// thread then, once.
// Its own executable, so that the replaced allocator touches no other test.
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "game/game.h"
#include "platform/headless/headless.h"
#include "platform/input.h"
#include "platform/sound.h"
#include "platform/sound_internal.h"
#include "platform/trace.h"
#include "shell/recorder.h"
#include "shell/shell.h"
#include "title/title.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Only the thread that plays counts: a library's own worker threads are not play.
thread_local bool t_counting = false;
std::atomic<long> s_cppAllocs{0};
std::atomic<long> s_cAllocs{0};
std::atomic<long> s_synthAllocs{0};

// The code of the synthesizer's libraries, as address ranges.
struct Range {
    uintptr_t begin, end;
};
Range s_synthCode[16];
int32_t s_synthRanges = 0;

int AddSynthRanges(dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    if (name == nullptr) return 0;
    bool synth = false;
    for (const char* lib : {"libfluidsynth", "libglib-2.0", "libgomp"}) {
        synth = synth || std::strstr(name, lib) != nullptr;
    }
    if (!synth) return 0;
    for (int i = 0; i < info->dlpi_phnum && s_synthRanges < 16; i++) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        s_synthCode[s_synthRanges++] = {begin, begin + ph.p_memsz};
    }
    return 0;
}

bool FromSynth(const void* caller) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(caller);
    for (int32_t i = 0; i < s_synthRanges; i++) {
        if (a >= s_synthCode[i].begin && a < s_synthCode[i].end) return true;
    }
    return false;
}

void CountC(const void* caller) {
    if (!t_counting) return;
    if (FromSynth(caller)) {
        s_synthAllocs++;
    } else {
        s_cAllocs++;
    }
}

void* CountedNew(size_t n) {
    if (t_counting) s_cppAllocs++;
    void* p = __libc_malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* CountedAlignedNew(size_t n, size_t align) {
    if (t_counting) s_cppAllocs++;
    void* p = __libc_memalign(align, n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t n) { return CountedNew(n); }
void* operator new[](size_t n) { return CountedNew(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) s_cppAllocs++;
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    if (t_counting) s_cppAllocs++;
    return __libc_malloc(n == 0 ? 1 : n);
}
void* operator new(size_t n, std::align_val_t a) {
    return CountedAlignedNew(n, static_cast<size_t>(a));
}
void* operator new[](size_t n, std::align_val_t a) {
    return CountedAlignedNew(n, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }

extern "C" {
void* malloc(size_t n) {
    CountC(__builtin_return_address(0));
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    CountC(__builtin_return_address(0));
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    CountC(__builtin_return_address(0));
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
int posix_memalign(void** out, size_t align, size_t n) {
    CountC(__builtin_return_address(0));
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void* aligned_alloc(size_t align, size_t n) {
    CountC(__builtin_return_address(0));
    return __libc_memalign(align, n);
}
}

namespace {

// Frame f of the scripted player: a few seconds of each move with the fire held, the
// weapon switched now and then, a pause and a resume once a minute.
void KeysOfFrame(int32_t f, uint8_t keys[256]) {
    for (int32_t i = 0; i < 256; i++) keys[i] = 0;
    const int32_t phase = (f / 50) % 8;
    const uint8_t moves[8][2] = {{DIK_UP, 0},   {DIK_RIGHT, DIK_UP}, {DIK_DOWN, 0}, {DIK_LEFT, 0},
                                 {DIK_DOWN, 0}, {DIK_UP, DIK_LEFT},  {0, 0},        {DIK_RIGHT, 0}};
    for (uint8_t k : moves[phase]) {
        if (k != 0) keys[k] = 0x80;
    }
    if (f % 400 < 330) keys[DIK_Z] = 0x80;  // fire; letting go sends the missiles
    if (f % 700 == 100) keys[DIK_C] = 0x80;
    if (f % 3000 == 1500 || f % 3000 == 1600) keys[DIK_RETURN] = 0x80;
}

// The trace as a player's program keeps it: formatted, then dropped (the test backend's
// own sink keeps every line in a growing list).
int32_t s_traceLines = 0;
void DropTraceLine(const char*) { s_traceLines++; }

struct Counts {
    long cpp = 0;
    long c = 0;
    long synth = 0;
    int32_t frames = 0;
    int32_t restarts = 0;
};

class PlayAllocTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(ZEBUN_GAME_DIR), 0);
        HeadlessReset();
        ASSERT_EQ(BackendInit(), 1);
        ASSERT_EQ(BackendCreateWindow("alloc test"), 1);
        ASSERT_EQ(InitSystems(), 1);
        SetTraceSink(DropTraceLine);
        dl_iterate_phdr(AddSynthRanges, nullptr);
        g_sceneFrame[SCENE_TITLE] = TitleFrame;
        g_sceneFrame[SCENE_GAME] = GameFrame;
        g_sceneRelease[SCENE_TITLE] = TitleRelease;
        g_sceneRelease[SCENE_GAME] = GameRelease;
        g_sceneRestore[SCENE_TITLE] = TitleRestore;
        g_sceneRestore[SCENE_GAME] = GameRestore;
    }
    void TearDown() override {
        t_counting = false;
        FinishRecording(-1);
        Shutdown();
        BackendShutdown();
    }

    // Plays until `want` frames of the game scene have run inside it.
    static Counts Play(int32_t want) {
        Counts n;
        uint8_t keys[256];
        for (int32_t f = 0; n.frames < want && f < 4 * want; f++) {
            if (g_scene != SCENE_GAME) {
                // Back to the title after a lost game: start a new one, uncounted.
                if (g_sceneRelease[g_scene] != nullptr) g_sceneRelease[g_scene]();
                g_scene = SCENE_GAME;
                if (GameInit() != 1) return n;
                n.restarts++;
            }
            KeysOfFrame(f, keys);
            HeadlessSetKeys(keys);
            HeadlessAdvanceTicks(FRAME_INTERVAL_MS);
            const long cppBefore = s_cppAllocs, cBefore = s_cAllocs, synthBefore = s_synthAllocs;
            t_counting = true;
            const int32_t ok = RunFrame();
            t_counting = false;
            if (ok == 0) return n;
            if (g_scene != SCENE_GAME) {
                s_cppAllocs = cppBefore;  // the frame that left ran the next scene's init
                s_cAllocs = cBefore;
                s_synthAllocs = synthBefore;
                continue;
            }
            n.frames++;
        }
        n.cpp = s_cppAllocs;
        n.c = s_cAllocs;
        n.synth = s_synthAllocs;
        return n;
    }
};

TEST_F(PlayAllocTest, TenThousandFramesOfPlayAllocateNothing) {
    g_scene = SCENE_GAME;
    ASSERT_EQ(GameInit(), 1);
    const bool music = SynthReady() != 0;
    // The test backend sizes its audio buffer on its first pump; the real one has its own.
    HeadlessPumpAudio();
    s_cppAllocs = 0;
    s_cAllocs = 0;
    s_synthAllocs = 0;
    s_traceLines = 0;
    // The game is recorded all along, to keep it if it enters the high-score table.
    ASSERT_EQ(StartRecording(nullptr, true), 1);
    const Counts n = Play(10000);
    EXPECT_TRUE(RecordingActive()) << "the recording gave up";
    std::printf(
        "game frames %d, new games %d, trace lines %d; operator new %ld, malloc family "
        "%ld; FluidSynth's mallocs %ld%s\n",
        n.frames, n.restarts, s_traceLines, n.cpp, n.c, n.synth,
        music ? "" : " (no soundfont: no music played)");
    ASSERT_EQ(n.frames, 10000);
    EXPECT_GT(s_traceLines, 0);  // the game's events were formatted all along
    EXPECT_EQ(n.cpp, 0);
    EXPECT_EQ(n.c, 0);
    EXPECT_EQ(n.synth, 0) << "the music allocated as it played";
}

// The counter itself works: a vector that grows is seen.
TEST_F(PlayAllocTest, TheCounterSeesAnAllocation) {
    s_cppAllocs = 0;
    s_cAllocs = 0;
    t_counting = true;
    void* p = ::operator new(64);
    void* q = std::malloc(64);
    t_counting = false;
    asm volatile("" : : "r"(q) : "memory");  // the pair must not be optimised away
    ::operator delete(p);
    std::free(q);
    EXPECT_EQ(s_cppAllocs, 1);
    EXPECT_EQ(s_cAllocs, 1);
}

}  // namespace
