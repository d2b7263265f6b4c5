#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "support/fifo_watch.h"

namespace {

// The folders made, removed when the test program ends.
struct Folders {
    std::vector<std::string> made;
    ~Folders() {
        for (const std::string& dir : made) {
            if (std::system(("rm -rf '" + dir + "'").c_str()) != 0) continue;
        }
    }
} s_folders;

std::string Folder(const char* name) {
    // Of this process: the suites of other checkouts may run beside it.
    const std::string dir =
        testing::TempDir() + "files_test_" + name + "_" + std::to_string(getpid());
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(mkdir(dir.c_str(), 0755), 0);
    s_folders.made.push_back(dir);
    return dir;
}

// A failed read comes back as a marker that no test writes, so it shows up as a plain mismatch in
// the caller's comparison.
std::string Contents(const std::string& path) {
    std::vector<uint8_t> data;
    if (!ReadWholeFile(path.c_str(), &data)) return "<unreadable>";
    return std::string(data.begin(), data.end());
}

// access follows links, so a link whose target is missing counts as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(Files, ReadWholeFile) {
    const std::string dir = Folder("read");
    const std::string path = dir + "/a.bin";
    ASSERT_EQ(WriteFileAtomic(path.c_str(), "hello", 5), 1);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadWholeFile(path.c_str(), &data), 1);
    EXPECT_EQ(std::string(data.begin(), data.end()), "hello");
    // The file holds 5 bytes, one more than the limit of 4: the read is refused, not cut short.
    EXPECT_EQ(ReadWholeFile(path.c_str(), &data, 4), 0) << "larger than allowed";
    EXPECT_EQ(ReadWholeFile((dir + "/missing").c_str(), &data), 0);
    EXPECT_EQ(ReadWholeFile(dir.c_str(), &data), 0) << "a folder is not a file";
}

// Whatever sits where a file is expected, a read returns at once: a FIFO with no writer
// would hold a plain open for ever.
TEST(Files, ReadsRefuseWhatIsNoRegularFileWithoutWaiting) {
    const std::string dir = Folder("special");
    const std::string fifo = dir + "/score.dat";
    FifoWatch watch(fifo);
    ASSERT_TRUE(watch.made());
    std::vector<uint8_t> data;
    const char* reason = nullptr;
    EXPECT_EQ(ReadWholeFile(fifo.c_str(), &data, 1024, &reason), 0);
    std::vector<uint8_t> head;
    int error = 0;
    EXPECT_EQ(ReadFileHead(fifo.c_str(), 20, &head, &error), 0);
    // Asked after both reads, so this one check covers ReadWholeFile and ReadFileHead.
    EXPECT_TRUE(watch.Done()) << "a read waited for a writer of the FIFO";
    ASSERT_NE(reason, nullptr);
    EXPECT_STREQ(reason, "not a regular file");

    // The size limit alone would not catch these: /dev/null would pass as an empty file, and
    // /dev/zero has no end.
    for (const char* path : {"/dev/null", "/dev/zero", "/"}) {
        EXPECT_EQ(ReadWholeFile(path, &data, 1024, &reason), 0) << path;
        EXPECT_STREQ(reason, "not a regular file") << path;
    }
    // The reason still holds the text from the loop, so this passes only if the failed open puts
    // the system's own message in its place.
    EXPECT_EQ(ReadWholeFile((dir + "/missing").c_str(), &data, 1024, &reason), 0);
    EXPECT_STREQ(reason, std::strerror(ENOENT));
}

// A name that is a link keeps being a link: the save lands in the file it points at, by way
// of a temporary file beside that file (a rename cannot cross folders).
TEST(Files, AtomicWriteGoesThroughSymbolicLinks) {
    const std::string dir = Folder("links");
    // The link and its target get separate folders, so a relative target works only when it is
    // resolved from the folder of the link, not from that of the process.
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/game").c_str(), 0755), 0);
    const std::string real = dir + "/elsewhere/scores.bin";
    ASSERT_EQ(WriteFileAtomic(real.c_str(), "old", 3), 1);
    struct Case {
        const char* link;
        std::string target;  // as stored in the link
    } cases[] = {
        {"absolute", real},
        {"relative", "../elsewhere/scores.bin"},
        {"chained", "relative"},  // a link to a link
    };
    // The order of the cases counts: "chained" points at "relative", which the case before it has
    // made.
    for (const Case& c : cases) {
        const std::string link = dir + "/game/" + c.link;
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0) << c.link;
        // Each case writes a different text, so what the case before left behind cannot pass for a
        // new save.
        const std::string text = std::string("new by ") + c.link;
        ASSERT_EQ(WriteFileAtomic(link.c_str(), text.data(), text.size()), 1) << c.link;
        struct stat st;
        // lstat looks at the link itself; stat would follow it and report a plain file either way.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.link << " was replaced by a plain file";
        EXPECT_EQ(Contents(real), text) << c.link;
        EXPECT_EQ(Contents(link), text) << c.link;
    }
    // A link to a file not made yet makes it; a loop of links is a failure, not a hang.
    const std::string dangling = dir + "/game/dangling";
    ASSERT_EQ(symlink("../elsewhere/new.bin", dangling.c_str()), 0);
    ASSERT_EQ(WriteFileAtomic(dangling.c_str(), "made", 4), 1);
    EXPECT_EQ(Contents(dir + "/elsewhere/new.bin"), "made");
    const std::string loop = dir + "/game/loop";
    // The link names itself, so following it never reaches a file.
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    int error = 0;
    EXPECT_EQ(TryWriteFileAtomic(loop.c_str(), "x", 1, &error), 0);
    EXPECT_EQ(error, ELOOP);
}

TEST(Files, AtomicWriteReplacesOrLeavesTheOldFile) {
    const std::string dir = Folder("atomic");
    const std::string path = dir + "/score.dat";
    // The writer's temporary name is the target, ".tmp." and the process id: process 4321 would
    // use score.dat.tmp.4321. Knowing it lets the test see whether a failed write cleans up.
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    ASSERT_EQ(WriteFileAtomic(path.c_str(), "old", 3), 1);
    ASSERT_EQ(WriteFileAtomic(path.c_str(), "newer", 5), 1);
    EXPECT_EQ(Contents(path), "newer");
    EXPECT_FALSE(Exists(temp));

    // The disk fills up in the middle of the write.
    signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the size limit returns an error; by default the signal
    // would end the test program.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Of the 13 bytes only the first 4 fit, so the write breaks off with part of the data already
    // in the temporary file.
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the old limit is back, because the limit holds for
    // each file this process writes, a test report included.
    const int32_t result = WriteFileAtomic(path.c_str(), "much too long", 13);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents(path), "newer");
    EXPECT_FALSE(Exists(temp));

    // The name is taken by a folder: the rename fails.
    const std::string blocked = dir + "/blocked";
    // A plain file cannot be renamed over a folder, so here the data is written in full and only
    // the last step fails.
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((blocked + "/inside").c_str(), 0755), 0);
    EXPECT_EQ(WriteFileAtomic(blocked.c_str(), "x", 1), 0);
    EXPECT_FALSE(Exists(blocked + ".tmp." + std::to_string(getpid())));

    // The parent folder is missing, so not even the temporary file can be made.
    EXPECT_EQ(WriteFileAtomic((dir + "/no/such/folder").c_str(), "x", 1), 0);
}

// Only the temporary files of the files named, and only of writers that ended: another
// program's "NAME.tmp.N" stays, also when N is no running process.
TEST(Files, StaleTempFilesOfEndedWritersAreRemoved) {
    const std::string dir = Folder("stale");
    ASSERT_EQ(mkdir((dir + "/replays").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir + "/elsewhere").c_str(), 0755), 0);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);  // an ended writer
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getppid());
    // score.dat is a link: its saves go through the folder of the file it points at.
    ASSERT_EQ(WriteFileAtomic((dir + "/elsewhere/mine.dat").c_str(), "s", 1), 1);
    ASSERT_EQ(symlink("elsewhere/mine.dat", (dir + "/score.dat").c_str()), 0);
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"thesis.tmp.", false},         // another program's file, its writer gone
        {"score.dat.old.tmp.", false},  // not a name the game writes
        {"elsewhere/mine.dat.tmp.", true},
        {"Alpha50.tbl.tmp.", true},
        {"replays/score-1.txt.tmp.", true},
        {"replays/score-6.txt.tmp.", false},
        {"zebun.cfg.tmp.", true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(WriteFileAtomic((dir + "/" + c.name + dead).c_str(), "x", 1), 1);
    }
    const std::string live = dir + "/Alpha12.tbl.tmp." + alive;
    const char* keep[] = {"notes.tmp.", "Alpha25.tbl.tmp.12x", "Alpha37.tbl.tmp.1234567890123"};
    for (const char* name : keep) ASSERT_EQ(WriteFileAtomic((dir + "/" + name).c_str(), "k", 1), 1);
    ASSERT_EQ(WriteFileAtomic(live.c_str(), "l", 1), 1);
    for (const char* written :
         {"score.dat", "Alpha*.tbl", "replays/score-[1-5].txt", "zebun.cfg"}) {
        RemoveStaleTempFiles((dir + "/" + written).c_str());
    }
    for (const Case& c : cases) EXPECT_EQ(Exists(dir + "/" + c.name + dead), !c.removed) << c.name;
    EXPECT_TRUE(Exists(live)) << "its writer still runs";
    for (const char* name : keep) EXPECT_TRUE(Exists(dir + "/" + name)) << name;
    RemoveStaleTempFiles((dir + "/missing/score.dat").c_str());
    RemoveStaleTempFiles(nullptr);
}

// A save keeps the mode the player gave the file; a read-only file is not replaced.
TEST(Files, ASaveKeepsTheFilesModeAndLeavesAReadOnlyFile) {
    const std::string dir = Folder("modes");
    struct Case {
        mode_t mode;
        bool replaced;
    };
    const Case cases[] = {{0600, true}, {0640, true}, {0664, true}, {0444, false}, {0400, false}};
    const mode_t umaskBefore = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = dir + "/zebun.cfg";
        unlink(path.c_str());
        ASSERT_EQ(WriteFileAtomic(path.c_str(), "old", 3), 1);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        int error = 0;
        EXPECT_EQ(TryWriteFileAtomic(path.c_str(), "new", 3, &error), c.replaced ? 1 : 0);
        EXPECT_EQ(Contents(path), c.replaced ? "new" : "old");
        EXPECT_EQ(error, c.replaced ? 0 : EACCES);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode);
    }
    umask(umaskBefore);
}

// The temporary file is made afresh: a link planted under its name is not followed.
TEST(Files, ASaveNeverWritesThroughAPlantedTemporaryLink) {
    const std::string dir = Folder("planted");
    const std::string victim = dir + "/victim";
    ASSERT_EQ(WriteFileAtomic(victim.c_str(), "precious", 8), 1);
    const std::string path = dir + "/score.dat";
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
    ASSERT_EQ(WriteFileAtomic(path.c_str(), "scores", 6), 1);
    EXPECT_EQ(Contents(victim), "precious");
    EXPECT_EQ(Contents(path), "scores");
    struct stat st;
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the planted link is gone";
}

}  // namespace
