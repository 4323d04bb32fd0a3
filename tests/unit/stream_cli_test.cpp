/*
 * Tests how MyStreamCli routes a message to the screen (out), the log file and the error stream. A
 * message's level is compared with separate screen and log thresholds, CR LF is turned into LF in
 * both places, and a failed log write prints one error line and stops all later logging. Progress
 * percentages are drawn on the screen with backspaces. Each test gets a fresh pair of string
 * streams and a temporary directory, and closes its MyFile before reading the log back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "cli/console/MyStreamCli.h"
#include "engine/files/MyFile.h"
#include "test_support.h"

namespace {

struct StreamFixture : ::testing::Test {
    std::ostringstream out;
    std::ostringstream err;
    MyStreamCli stream{out, err};
    test::TempDir dir;
};

// With screen level 3 and log level 2, levels 1 to 3 reach the screen and only 1 and 2 reach the
// log, so a message passes where its level is at most the threshold.
TEST_F(StreamFixture, ThresholdsSplitScreenAndLog) {
    MyFile log(dir / "log", OpenMode::Write);
    stream.m_logFile = &log;
    stream.m_logEnabled = true;
    stream.m_screenLevel = 3;
    stream.m_logLevel = 2;
    for (int level = 1; level <= 4; ++level) {
        stream.Message("L" + std::to_string(level) + "\r\n", level, false);
    }
    log.Close();
    // CR LF becomes LF on the screen and in the log alike.
    EXPECT_EQ(out.str(), "L1\nL2\nL3\n");
    EXPECT_EQ(test::ReadFile(dir / "log"), "L1\nL2\n");
}

TEST_F(StreamFixture, QuietModeStillLogs) {
    MyFile log(dir / "log", OpenMode::Write);
    stream.m_logFile = &log;
    stream.m_logEnabled = true;
    stream.m_screenEnabled = false;
    stream.Message("text\r\n", 1, false);
    // Progress writes nothing while the screen is off, and nothing reaches the log either.
    stream.Progress(1, 0, 1);
    log.Close();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(test::ReadFile(dir / "log"), "text\n");
}

TEST_F(StreamFixture, LogDisabledOrUnopenedWritesNothing) {
    MyFile log(dir / "log", OpenMode::Write);
    stream.m_logFile = &log;
    stream.m_logEnabled = false;
    stream.Message("console only\r\n", 1, false);
    // A default MyFile is never opened, so logging to it writes nothing and, unlike a failed
    // write, reports no error on err.
    MyFile unopened;
    stream.m_logFile = &unopened;
    stream.m_logEnabled = true;
    stream.Message("nowhere\r\n", 1, false);
    log.Close();
    EXPECT_EQ(test::ReadFile(dir / "log"), "");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "console only\nnowhere\n");
}

TEST_F(StreamFixture, FailedLogWriteIsReportedOnceAndLoggingStops) {
    test::WriteFile(dir / "log", "");
    // The file is opened for reading, so any write to it fails.
    MyFile log(dir / "log", OpenMode::Read);  // writing through it fails
    stream.m_logFile = &log;
    stream.m_logEnabled = true;
    stream.Message("first\r\n", 1, false);
    stream.Message("second\r\n", 1, false);
    stream.WriteLog("frame line\r\n");  // the driver's own lines stop too
    // Three writes fail but only one error line appears, because the first failure clears
    // m_logFile.
    EXPECT_EQ(err.str(), ">>> ERROR(-2): Unable to write file " + dir / "log" +
                             "(disk full?). Logging on file is turned off.\n");
    EXPECT_EQ(stream.m_logFile, nullptr);
    EXPECT_EQ(out.str(), "first\nsecond\n");
}

TEST_F(StreamFixture, FailedFrameLineIsReportedOnceAndLoggingStops) {
    test::WriteFile(dir / "log", "");
    MyFile log(dir / "log", OpenMode::Read);
    stream.m_logFile = &log;
    stream.m_logEnabled = false;  // frame lines do not depend on it
    stream.WriteLog("frame line\r\n");
    stream.m_logEnabled = true;
    // After the failed frame line, logging is off, yet the message still reaches the screen
    // without a second error.
    stream.Message("after\r\n", 1, false);
    EXPECT_EQ(err.str(), ">>> ERROR(-2): Unable to write file " + dir / "log" +
                             "(disk full?). Logging on file is turned off.\n");
    EXPECT_EQ(out.str(), "after\n");
}

// With a total of 3, the deltas 0, 1 and 2 give running counts 0, 1 and 3, shown as 000%, 033% and
// 100%. Each is followed by four backspaces over its four characters, and the error count of 5
// does not change the output.
TEST_F(StreamFixture, ProgressPercentageWithBackspaces) {
    stream.m_progressTotal = 3;
    stream.Progress(0, 0, 1);
    stream.Progress(1, 0, 1);
    stream.Progress(2, 5, 1);
    EXPECT_EQ(out.str(), "000%\b\b\b\b033%\b\b\b\b100%\b\b\b\b");
    EXPECT_EQ(stream.m_progressDone, 3U);

    out.str("");
    stream.m_screenLevel = 0;  // below the progress level: counted, not shown
    stream.Progress(1, 0, 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(stream.m_progressDone, 4U);
}

}  // namespace
