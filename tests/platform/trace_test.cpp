/*
 * Checks that trace lines reach the installed sink with the frame number in front, are dropped
 * while there is none, and that a message box goes both to stderr and to the trace.
 */
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message.h"

namespace {

// The sink is a plain function without a context argument, so Collect needs file-level storage.
std::vector<std::string> s_lines;

void Collect(const char* line) { s_lines.push_back(line); }

TEST(Trace, LinesCarryTheFrameAndReachOnlyASetSink) {
    s_lines.clear();
    SetTraceSink(nullptr);
    TraceEvent("scene %d", 1);  // no sink: dropped
    SetTraceSink(Collect);
    g_traceFrame = 12;
    TraceEvent("scene %d", 2);
    testing::internal::CaptureStderr();
    ShowMessageBox("ファイルがありません", "エラー");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "エラー: ファイルがありません\n");
    SetTraceSink(nullptr);
    const std::vector<std::string> want = {"12 scene 2",
                                           "12 msgbox \"エラー\" \"ファイルがありません\""};
    EXPECT_EQ(s_lines, want);
}

}  // namespace
