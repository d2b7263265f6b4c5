// The command line's files: said at once, before any window, and never waited on.
#include "shell/launch.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/fifo_watch.h"
#include "../support/workdir.h"

namespace {

int32_t Launch(const char* option, const std::string& file, std::string* err) {
    std::string path = file;
    char zebun[] = "zebun";
    std::string opt = option;
    char* argv[] = {zebun, opt.data(), path.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int32_t code = RunGameFromCommandLine(3, argv);
    *err = ::testing::internal::GetCapturedStderr();
    return code;
}

// A FIFO that nothing reads holds no open: the recording is refused with 2 at once.
TEST(Launch, ARecordingToAFifoThatNothingReadsIsRefusedAtOnce) {
    ScopedWorkdir dir;
    FifoWatch fifo(dir.path() + "/rec.fifo");
    ASSERT_TRUE(fifo.made());
    std::string err;
    EXPECT_EQ(Launch("--record", dir.path() + "/rec.fifo", &err), 2);
    EXPECT_TRUE(fifo.Done()) << "the open waited for a reader";
    EXPECT_NE(err.find("nothing reads"), std::string::npos) << err;
}

}  // namespace
