// A save killed at every step of its write leaves "score.dat" holding the old scores or the
// new ones, whole; the temporary file it leaves goes at the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/workdir.h"
#include "title/scores.h"

namespace fs = std::filesystem;

namespace {

// The steps count up from 0, so -1 matches none. The test sets it only in the forked child, and
// the parent's copy keeps -1.
int32_t s_killAt = -1;

// SIGKILL cannot be caught, so no destructor, buffer flush or clean-up runs after it: the files
// stay just as they were at that step.
void KillAtStep(int32_t step) {
    if (step == s_killAt) raise(SIGKILL);
}

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The expected file contents, each score as four bytes with the lowest first: 90000 is 0x15F90 and
// gives 90 5F 01 00. Taking the array by reference fixes its length at HISCORE_COUNT.
std::vector<uint8_t> ScoreBytes(const int32_t (&scores)[HISCORE_COUNT]) {
    std::vector<uint8_t> out;
    for (int32_t v : scores) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    return out;
}

class AtomicSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp_.ok()); }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename();
            if (name.find(".tmp.") != std::string::npos) out.push_back(name);
        }
        return out;
    }

    // Must stay declared before dir_, which is initialised from it.
    TempFolder temp_{"zebun-save"};
    const std::string dir_ = temp_.path();
};

TEST_F(AtomicSave, AKillAtAnyStepLeavesOldOrNewScoresWhole) {
    // The two tables differ at every place, so a file mixed from both equals neither.
    const int32_t oldScores[HISCORE_COUNT] = {90000, 70000, 50000, 30000, 10000};
    const int32_t newScores[HISCORE_COUNT] = {123456, 90000, 70000, 50000, 30000};
    for (int32_t step = WRITE_STEP_OPENED; step < WRITE_STEP_COUNT; step++) {
        SCOPED_TRACE(step);
        // Written anew in each round, because a round that got past the rename leaves the new
        // scores behind. The 20 bytes are five scores of four bytes.
        std::ofstream(dir_ + "/score.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(ScoreBytes(oldScores).data()), 20);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir_.c_str()) != 0) _exit(2);
            // These changes are made after the fork and so touch only the child's memory; the
            // parent keeps its own scores and has no hook set.
            for (int32_t i = 0; i < HISCORE_COUNT; i++) g_hiScores[i] = newScores[i];
            s_killAt = step;
            g_atomicWriteHook = KillAtStep;
            SaveScores();
            _exit(0);  // not reached: the hook kills the writer
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Were the hook not called for this step, the child would reach _exit and fail here, so a
        // step that is never announced does not pass unnoticed.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        const std::vector<uint8_t> held = Bytes(dir_ + "/score.dat");
        // The rename is the dividing line: before it score.dat is untouched, and from
        // WRITE_STEP_RENAMED on it is the new file and no temporary one is left.
        EXPECT_EQ(held, step < WRITE_STEP_RENAMED ? ScoreBytes(oldScores) : ScoreBytes(newScores));
        // What the killed writer left is gone once a new start tidies the folder.
        EXPECT_EQ(TempFiles().empty(), step >= WRITE_STEP_RENAMED);
        RemoveStaleTempFiles((dir_ + "/score.dat").c_str());
        EXPECT_TRUE(TempFiles().empty());
        // Zeroed first, so the values compared below can only come from LoadScores.
        for (int32_t i = 0; i < HISCORE_COUNT; i++) g_hiScores[i] = 0;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        LoadScores();
        ASSERT_EQ(chdir("/"), 0);
        for (int32_t i = 0; i < HISCORE_COUNT; i++) {
            EXPECT_EQ(g_hiScores[i], step < WRITE_STEP_RENAMED ? oldScores[i] : newScores[i]);
        }
    }
}

// The steps come in order, each once, and the game itself runs with no hook.
TEST_F(AtomicSave, StepsInOrder) {
    // A lambda without captures is needed to fit the plain function pointer, and it can use this
    // vector only because it is static. Clearing it keeps a repeated run from seeing old steps.
    static std::vector<int32_t> seen;
    seen.clear();
    EXPECT_EQ(g_atomicWriteHook, nullptr);
    g_atomicWriteHook = [](int32_t step) { seen.push_back(step); };
    const std::string path = dir_ + "/file.bin";
    // An EXPECT and not an ASSERT, so that the hook is taken out again on the next line even when
    // the write fails.
    EXPECT_EQ(WriteFileAtomic(path.c_str(), "abcdef", 6), 1);
    g_atomicWriteHook = nullptr;
    std::vector<int32_t> all;
    for (int32_t s = 0; s < WRITE_STEP_COUNT; s++) all.push_back(s);
    // Comparing with 0 to WRITE_STEP_COUNT - 1 as a whole finds a step that is missing, doubled or
    // out of order.
    EXPECT_EQ(seen, all);
    EXPECT_EQ(Bytes(path), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

}  // namespace
