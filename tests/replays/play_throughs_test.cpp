// Whole play-throughs: the scripts in tests/replays/ replayed by zebun-replay in a fresh copy
// of the working folder, checked on their trace and on the "score.dat" they leave.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "support/workdir.h"

namespace fs = std::filesystem;

namespace {

// Every script is replayed with this time of day, the seed the clear was recorded with.
constexpr const char* REPLAY_TIME = "1234";

using Scores = std::array<int32_t, 5>;
// A table the games start from, so that "unchanged" and "entered at rank N" mean something.
constexpr Scores SEEDED = {90000, 40000, 20000, 5000, 1000};

using test_files::ReadText;

// Said with a failure of a game the bot recorded, which follows the stage it was played on.
constexpr const char* RECORD_AGAIN =
    "\nIf the stage or the rules changed, record the bot's games again with "
    "scripts/record-replays.sh.\n";

std::string ScriptPath(const std::string& name) {
    return std::string(ZEBUN_SOURCE_DIR) + "/tests/replays/" + name;
}

// The trace without its frame numbers.
std::vector<std::string> Events(const std::vector<std::string>& trace) {
    std::vector<std::string> events;
    for (const std::string& line : trace) {
        const size_t space = line.find(' ');
        events.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    return events;
}

// Whether `wanted` occur in `events` in this order (other events may lie between them);
// otherwise says which one was missing.
::testing::AssertionResult InOrder(const std::vector<std::string>& events,
                                   const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < events.size() && events[at] != w) at++;
        if (at == events.size()) {
            return ::testing::AssertionFailure() << "\"" << w << "\" missing or out of order";
        }
        at++;
    }
    return ::testing::AssertionSuccess();
}

int CountOf(const std::vector<std::string>& events, const std::string& event) {
    int n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
}

// The frame of the first trace line that is `event`, or -1.
long FrameOf(const std::vector<std::string>& trace, const std::string& event) {
    for (const std::string& line : trace) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == event) {
            return std::atol(line.c_str());
        }
    }
    return -1;
}

// The script's text with a LOSS line put in front of frame `frame` (a step is split there).
std::string WithLossAt(const std::string& script, uint64_t frame) {
    std::istringstream in(script);
    std::ostringstream out;
    uint64_t start = 0;
    bool done = false;
    for (std::string line; std::getline(in, line);) {
        const std::string body = line.substr(0, line.find('#'));
        const size_t first = body.find_first_not_of(" \t");
        if (done || first == std::string::npos ||
            !isdigit(static_cast<unsigned char>(body[first]))) {
            out << line << "\n";
            continue;
        }
        size_t end = first;
        const uint64_t count = std::stoull(body.substr(first), &end);
        const std::string rest = body.substr(first + end);
        if (frame < start + count) {
            if (frame > start) out << (frame - start) << rest << "\n";
            out << "LOSS\n" << (start + count - frame) << rest << "\n";
            done = true;
        } else {
            out << line << "\n";
        }
        start += count;
    }
    return out.str();
}

// A number the bot wrote into the script's header ("# score 123"), or -1.
long HeaderValue(const std::string& script, const std::string& key) {
    const size_t at = script.find("\n# " + key + " ");
    return at == std::string::npos ? -1 : std::atol(script.c_str() + at + key.size() + 4);
}

// The share of pixels that are not black in a captured frame.
double LitShare(const std::string& path) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return 0.0;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return 0.0;
    size_t lit = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) lit += (rgb[i] | rgb[i + 1] | rgb[i + 2]) != 0;
    return static_cast<double>(lit) / static_cast<double>(rgb.size() / 3);
}

class Replays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.ok());
        dir_ = folder_.path();
        MakeGame("game");
    }

    // A fresh copy of the working folder, without scores or caches from other runs.
    void MakeGame(const std::string& name) {
        const std::string game = dir_ + "/" + name;
        fs::copy(ZEBUN_GAME_DIR, game, fs::copy_options::recursive);
        for (const auto& entry : fs::directory_iterator(game)) {
            const std::string file = entry.path().filename().string();
            // Every level's scores: score.dat, score-easy.dat, score-hard.dat.
            const bool scores = file.rfind("score", 0) == 0 && entry.path().extension() == ".dat";
            if (scores || entry.path().extension() == ".tbl") fs::remove(entry);
        }
    }

    void SeedScores(const std::string& game, const Scores& scores,
                    const std::string& file = "score.dat") {
        std::ofstream out(dir_ + "/" + game + "/" + file, std::ios::binary);
        for (int32_t s : scores) {
            const uint32_t v = static_cast<uint32_t>(s);
            const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                                   static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
            out.write(bytes, 4);
        }
    }

    // The five little-endian entries of "score.dat" (or a level's `file`); fails the test when
    // it is not 20 bytes.
    Scores ReadScores(const std::string& game, const std::string& file = "score.dat") {
        const std::string data = ReadText(dir_ + "/" + game + "/" + file);
        Scores scores = {};
        EXPECT_EQ(data.size(), 20u) << file << " of " << game;
        for (size_t i = 0; i < 5 && data.size() == 20; i++) {
            uint32_t v = 0;
            for (int b = 3; b >= 0; b--) v = v << 8 | static_cast<uint8_t>(data[i * 4 + b]);
            scores[i] = static_cast<int32_t>(v);
        }
        return scores;
    }

    // Replays `scriptText` in the folder `game`; returns the exit status, the trace in
    // `trace_`, stderr in `err_`.
    int Run(const std::string& game, const std::string& scriptText,
            const std::string& options = "") {
        const std::string script = dir_ + "/" + game + ".txt";
        std::ofstream(script) << scriptText;
        const std::string tracePath = dir_ + "/" + game + ".trace";
        const std::string command = std::string(ZEBUN_REPLAY_BIN) + " --workdir " + dir_ + "/" +
                                    game + " --script " + script + " --trace " + tracePath +
                                    " --time " + REPLAY_TIME + " " + options + " 2>" + dir_ +
                                    "/err.txt";
        const int status = std::system(command.c_str());
        err_ = ReadText(dir_ + "/err.txt");
        trace_.clear();
        std::istringstream in(ReadText(tracePath));
        for (std::string line; std::getline(in, line);) trace_.push_back(line);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string TraceText() const {
        std::string text;
        for (const std::string& line : trace_) text += line + "\n";
        return text;
    }

    TempFolder folder_{"zebun-replays"};
    std::string dir_;
    std::string err_;
    std::vector<std::string> trace_;
};

struct PlayThrough {
    const char* name;
    const char* script;
    std::vector<std::string> inOrder;                 // trace events, in this order
    std::vector<std::string> never;                   // trace events that must not occur
    std::vector<std::pair<std::string, int>> counts;  // how often an event occurs
    Scores seed;                                      // "score.dat" at the start
    Scores scoresAfter;                               // "score.dat" at the end
    // The score the bot's header gives enters the table: the test seeds it as entry 2, so the
    // new score goes in below it, at index 3.
    bool entersTable;
    // At least this many frames between the first `from` and the first `to` after it.
    struct Gap {
        const char* from;
        const char* to;
        long frames;
    };
    std::vector<Gap> gaps;
};

void PrintTo(const PlayThrough& c, std::ostream* os) { *os << c.name; }

class PlayThroughs : public Replays, public ::testing::WithParamInterface<PlayThrough> {};

TEST_P(PlayThroughs, TraceAndScoresAsPlayed) {
    const PlayThrough& c = GetParam();
    const std::string script = ReadText(ScriptPath(c.script));
    Scores seed = c.seed;
    Scores after = c.scoresAfter;
    if (c.entersTable) {
        const int32_t s = static_cast<int32_t>(HeaderValue(script, "score"));
        ASSERT_GT(s, 0) << "no score in the header of " << c.script;
        seed = {4 * s, 2 * s, s, s / 2, s / 4};
        after = {4 * s, 2 * s, s, s, s / 2};
    }
    SeedScores("game", seed);
    const std::string hint = script.rfind("# Played by zebun-bot", 0) == 0 ? RECORD_AGAIN : "";
    ASSERT_EQ(Run("game", script), 0) << err_ << TraceText() << hint;
    const std::vector<std::string> events = Events(trace_);
    EXPECT_TRUE(InOrder(events, c.inOrder)) << TraceText() << hint;
    for (const PlayThrough::Gap& g : c.gaps) {
        const long from = FrameOf(trace_, g.from);
        long to = -1;
        for (const std::string& line : trace_) {
            if (std::atol(line.c_str()) > from && Events({line})[0] == g.to) {
                to = std::atol(line.c_str());
                break;
            }
        }
        EXPECT_GE(to - from, g.frames) << g.from << " at " << from << ", " << g.to << " at " << to;
    }
    for (const std::string& e : c.never) EXPECT_EQ(CountOf(events, e), 0) << e;
    for (const auto& [e, n] : c.counts) EXPECT_EQ(CountOf(events, e), n) << e;
    // Once at the end; a score that entered the table was saved as the game was left, too.
    EXPECT_EQ(CountOf(events, "write score.dat"), c.entersTable ? 2 : 1);
    if (c.entersTable) {
        EXPECT_EQ(FrameOf(trace_, "write score.dat"), FrameOf(trace_, "scene 2")) << TraceText();
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "exit 0");
    EXPECT_EQ(ReadScores("game"), after) << hint;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PlayThroughs,
    ::testing::Values(
        PlayThrough{"TitlePagesAndOptions",
                    "title_options.txt",
                    {
                        "music play 0",
                        // options: the cursor moves, confirm, the page opens
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        // popups switched three times without a sound, down to volume
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        // music 211 -> 201 one level a frame, then up to 206
                        "volume music -16",
                        "volume music -32",
                        "volume music -160",
                        "volume music -144",
                        "volume music -80",
                        // effects 211 -> 203, the sample on release, 203 -> 206, the sample
                        "se play 1",
                        "volume se -16",
                        "volume se -128",
                        "se play 0",
                        "volume se -112",
                        "volume se -80",
                        "se play 0",
                        // back to the options; the joystick page opens and back again
                        "se play 2",
                        "se play 3",
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        "se play 1",
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        // high scores; UP there is silent; back; back to the main menu
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        "se play 2",
                        "se play 3",
                        "se play 1",
                        "se play 2",
                        "se play 3",
                        // UP wraps to quit
                        "se play 1",
                        "se play 2",
                        "write score.dat",
                        "exit 0",
                    },
                    {"scene 1", "restore"},
                    // nine cursor moves: UP on the score page makes none
                    {{"se play 1", 9}, {"se play 0", 2}},
                    SEEDED,
                    SEEDED,
                    false,
                    {}},
        PlayThrough{"GivenUpThroughThePauseMenu",
                    "give_up.txt",
                    {"music play 0", "se play 2", "scene 1", "music play 0", "scene 0",
                     "music play 0", "se play 1", "se play 2", "write score.dat", "exit 0"},
                    {"scene 2", "restore", "msgbox"},
                    {{"scene 1", 1}, {"scene 0", 1}},
                    SEEDED,
                    SEEDED,
                    false,
                    {}},
        // Ten hits: the death burst, the fade-out, the title; a lost game enters no score.
        PlayThrough{"LostGame",
                    "lost.txt",
                    {"scene 1", "music play 0", "se play 7", "scene 0", "music play 0",
                     "write score.dat", "exit 0"},
                    {"scene 2", "se play 6", "se play 5", "restore", "msgbox"},
                    {{"se play 7", 1}, {"scene 0", 1}},
                    SEEDED,
                    SEEDED,
                    false,
                    // the death burst, then the 181 frames of the fade-out
                    {{"se play 7", "scene 0", 181}}},
        // The bot's clear: the mid-boss (its sound, then the clock runs on into stage 2 and
        // its music), the last boss, the results, the ending, RETURN, the title, quit.
        PlayThrough{"ClearedGame",
                    "clear.txt",
                    {"scene 1", "music play 0", "music play 1", "se play 6", "music play 2",
                     "music play 3", "se play 5", "scene 2", "music play 0", "scene 0",
                     "music play 0", "write score.dat", "exit 0"},
                    {"se play 7", "restore", "msgbox"},
                    {{"se play 6", 1}, {"se play 5", 1}, {"scene 2", 1}, {"scene 0", 1}},
                    {},
                    {},
                    true,
                    // the results: the score slides 215 px up and 120 px left, then the
                    // 181 frames of the fade-out
                    {{"se play 5", "scene 2", 215 + 120 + 181}}}),
    [](const ::testing::TestParamInfo<PlayThrough>& info) { return info.param.name; });

// The bot's clears of Easy and Hard: the recording names its level, the game is that level's
// (the bosses fall, the ending comes), and the score enters that level's table alone.
class LevelClears : public Replays, public ::testing::WithParamInterface<const char*> {};

TEST_P(LevelClears, PlayTheirLevelAndEnterItsTable) {
    const std::string level = GetParam();
    const std::string script = ReadText(ScriptPath(("clear_" + level + ".txt").c_str()));
    ASSERT_NE(script.find("\nSETTINGS difficulty=" + level + "\n"), std::string::npos)
        << script.substr(0, 400);
    const int32_t s = static_cast<int32_t>(HeaderValue(script, "score"));
    ASSERT_GT(s, 0) << "no score in the header";
    const Scores normal = {900, 800, 700, 600, 500};
    const std::string file = "score-" + level + ".dat";
    SeedScores("game", normal);
    SeedScores("game", {4 * s, 2 * s, s, s / 2, s / 4}, file);
    const std::string hint = RECORD_AGAIN;
    ASSERT_EQ(Run("game", script), 0) << err_ << TraceText() << hint;
    const std::vector<std::string> events = Events(trace_);
    EXPECT_TRUE(InOrder(events, {"scene 1", "music play 1", "se play 6", "music play 3",
                                 "se play 5", "scene 2", "scene 0", "exit 0"}))
        << TraceText() << hint;
    for (const char* e : {"se play 7", "msgbox"}) EXPECT_EQ(CountOf(events, e), 0) << e;
    // Saved as the game was left; unchanged since, it is not written again at shutdown.
    EXPECT_EQ(CountOf(events, "write " + file), 1);
    EXPECT_EQ(FrameOf(trace_, "write " + file), FrameOf(trace_, "scene 2")) << TraceText();
    EXPECT_EQ(ReadScores("game", file), (Scores{4 * s, 2 * s, s, s, s / 2})) << hint;
    EXPECT_EQ(ReadScores("game"), normal);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LevelClears, ::testing::Values("easy", "hard"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A display loss in each scene: the scene restores its sheets and the frame after the loss is
// the frame the same run shows without it.
struct LossCase {
    const char* name;
    const char* script;
    uint64_t frame;  // the flip of this frame reports the loss; for the ending, frames into it
    int scene;       // the scene current then
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class SurfaceLoss : public Replays, public ::testing::WithParamInterface<LossCase> {};

TEST_P(SurfaceLoss, TheNextFrameIsWhole) {
    const LossCase& c = GetParam();
    const std::string script = ReadText(ScriptPath(c.script));
    uint64_t frame = c.frame;
    if (c.scene == 2) {
        const long ending = HeaderValue(script, "the ending begins in frame");
        ASSERT_GT(ending, 0) << "no ending frame in the header of " << c.script;
        frame += static_cast<uint64_t>(ending);
    }
    const uint64_t next = frame + 1;
    const std::string options = "--frames " + std::to_string(next + 1) + " --capture-every " +
                                std::to_string(next) + " --capture " + dir_;
    ASSERT_EQ(Run("game", script, options + "/plain"), 0) << err_;
    MakeGame("lost");
    ASSERT_EQ(Run("lost", WithLossAt(script, frame), options + "/lost"), 0) << err_;

    const std::vector<std::string> events = Events(trace_);
    EXPECT_EQ(CountOf(events, "restore"), 1);
    EXPECT_EQ(FrameOf(trace_, "restore"), static_cast<long>(frame)) << TraceText();
    int scene = 0;
    for (const std::string& line : trace_) {
        const size_t at = line.find(" scene ");
        if (at != std::string::npos && std::atol(line.c_str()) <= static_cast<long>(frame)) {
            scene = std::atoi(line.c_str() + at + 7);
        }
    }
    EXPECT_EQ(scene, c.scene) << TraceText();

    char name[32];
    snprintf(name, sizeof(name), "/frame_%06llu.png", static_cast<unsigned long long>(next));
    const std::string plain = ReadText(dir_ + "/plain" + name);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == ReadText(dir_ + "/lost" + name)) << "frame " << next << " differs";
    // A frame worth comparing: the scene draws most of the screen.
    EXPECT_GT(LitShare(dir_ + "/lost" + name), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SurfaceLoss,
                         ::testing::Values(LossCase{"Title", "title_options.txt", 203, 0},
                                           LossCase{"Game", "give_up.txt", 400, 1},
                                           LossCase{"Ending", "clear.txt", 300, 2}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                             return info.param.name;
                         });

}  // namespace
