/*
 * Tests MyObjectAes::WipeAndDelete and MyFile::Wipe on files in a temporary directory, recording
 * what reaches a RecordingStream. The tests check the log text, one Idle call for each block
 * written, and the handling of empty, missing and read-only files. They also check the random
 * pattern left over the whole file and how a break thrown from Idle ends a wipe. Each file starts
 * filled with 'D' so that surviving old bytes can be counted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "engine/pipeline/MyObjectAes.h"
#include "test_support.h"

namespace {

struct WipeFixture : ::testing::Test {
    test::TempDir dir;
    test::RecordingStream stream;
    MyObjectAes engine{&stream};

    std::string MakeFile(const std::string& name, size_t size, mode_t mode = 0644) {
        const std::string path = dir / name;
        test::WriteFile(path, std::string(size, 'D'));
        chmod(path.c_str(), mode);
        return path;
    }
};

// Without m_wiping the file is only deleted. The log is a level 4 "Delete" line followed by an
// appended "[OK]", with no Idle calls because nothing is overwritten.
TEST_F(WipeFixture, DeleteWithoutWipingLogsDelete) {
    const std::string path = MakeFile("plain", 10);
    engine.WipeAndDelete(path);
    EXPECT_FALSE(test::Exists(path));
    ASSERT_EQ(stream.messages.size(), 2U);
    EXPECT_EQ(stream.messages[0].text, "Delete " + path + " ");
    EXPECT_EQ(stream.messages[0].level, 4);
    EXPECT_FALSE(stream.messages[0].append);
    EXPECT_EQ(stream.messages[1].text, "[OK] \r\n");
    EXPECT_TRUE(stream.messages[1].append);
    EXPECT_TRUE(stream.idles.empty());
}

TEST_F(WipeFixture, ThreePassesOverwriteNineTimesInBlocksThenDelete) {
    const std::string path = MakeFile("secret", 100000);
    engine.m_wiping = true;
    engine.m_wipingPasses = 3;
    engine.WipeAndDelete(path);
    EXPECT_FALSE(test::Exists(path));
    // One Idle before every write: nine overwrites of 65,536 + 34,464 bytes.
    EXPECT_EQ(stream.IdleCount(400), 18U);
    EXPECT_EQ(stream.Text(), "Wipe (lev=3) " + path + " [OK] \r\n");
    // A wipe reports exactly one Progress call, with a delta of 0.
    ASSERT_EQ(stream.progress.size(), 1U);
    EXPECT_EQ(stream.progress[0].first, 0U);
}

// An empty file gets "(0 byte)" in its log line and no Idle calls, since no block is written.
TEST_F(WipeFixture, EmptyFileIsLoggedAndNotWritten) {
    const std::string path = MakeFile("empty", 0);
    engine.m_wiping = true;
    engine.m_wipingPasses = 2;
    engine.WipeAndDelete(path);
    EXPECT_FALSE(test::Exists(path));
    EXPECT_EQ(stream.Text(), "Wipe (lev=2) " + path + " (0 byte) [OK] \r\n");
    EXPECT_TRUE(stream.idles.empty());
}

// A path that does not exist ends the same way as an empty file: the same log text and nothing
// left behind.
TEST_F(WipeFixture, MissingPathIsCreatedAndDeleted) {
    const std::string path = dir / "never-was";
    engine.m_wiping = true;
    engine.m_wipingPasses = 1;
    engine.WipeAndDelete(path);
    EXPECT_FALSE(test::Exists(path));
    EXPECT_EQ(stream.Text(), "Wipe (lev=1) " + path + " (0 byte) [OK] \r\n");
}

TEST_F(WipeFixture, ReadOnlyFileFailsUnlessForcedToNormal) {
    struct Case {
        bool wiping;
        bool force;
        int32_t code;  // 0: succeeds
    };
    // Without forcing, deleting a read-only file fails with -4, while wiping it fails with -5
    // before any byte changes. With m_forceNormalAttribute set, both succeed.
    const Case cases[] = {{false, false, -4}, {true, false, -5}, {false, true, 0}, {true, true, 0}};
    for (const Case& c : cases) {
        const std::string path = MakeFile("readonly", 5000, 0444);
        engine.m_wiping = c.wiping;
        engine.m_wipingPasses = 1;
        engine.m_forceNormalAttribute = c.force;
        stream.idles.clear();
        try {
            engine.WipeAndDelete(path);
            EXPECT_EQ(c.code, 0) << c.wiping << c.force;
            EXPECT_FALSE(test::Exists(path));
        } catch (const ErrorHandler& error) {
            EXPECT_EQ(error.m_code, c.code) << c.wiping << c.force;
            if (c.code == -4) {
                EXPECT_EQ(error.m_message, "Unable to delete " + path + " (Read only file?)");
            }
            // Nothing was overwritten.
            EXPECT_EQ(test::ReadFile(path), std::string(5000, 'D'));
            EXPECT_TRUE(stream.idles.empty());
        }
        // A failed case leaves a read-only file behind, so it is made writable again for the next
        // case's MakeFile to truncate.
        chmod(path.c_str(), 0644);
    }
}

TEST(MyFileWipe, LeavesTheRandomPatternOverTheWholeFile) {
    test::TempDir dir;
    const std::string path = dir / "big";
    const size_t size = 3 * 65536 + 123;  // larger than one block, not a multiple
    test::WriteFile(path, std::string(size, 'D'));
    {
        MyFile file(path, OpenMode::ReadWrite);
        file.Wipe(nullptr, 1);
    }
    const std::string after = test::ReadFile(path);
    ASSERT_EQ(after.size(), size);
    // The last overwrite is the random block, repeated from offset 0.
    // Random bytes hold about one 'D' in 256, the old content nothing else.
    EXPECT_LT(std::count(after.begin(), after.end(), 'D'), static_cast<long>(size / 64));
    // The block is neither all zeros nor all 0xFF, so the last pass is not a constant fill.
    EXPECT_NE(after.substr(0, 65536), std::string(65536, '\0'));
    EXPECT_NE(after.substr(0, 65536), std::string(65536, '\xFF'));
    EXPECT_EQ(after.substr(0, 65536), after.substr(65536, 65536));
    // The final 123 bytes repeat the start of the block, so the pattern restarts at each
    // 65536-byte block.
    EXPECT_EQ(after.substr(size - 123), after.substr(0, 123));
}

TEST(MyFileWipe, UserBreakInIdleStopsTheWipe) {
    test::TempDir dir;
    const std::string path = dir / "f";
    test::WriteFile(path, std::string(200000, 'D'));
    test::RecordingStream stream;
    // The second Idle call throws. 200000 bytes need more than two blocks, so this lands in the
    // middle of the wipe.
    stream.onIdle = [](size_t calls) {
        if (calls == 2) {
            throw ErrorHandler(-28, "Break by user.");
        }
    };
    MyFile file(path, OpenMode::ReadWrite);
    try {
        file.Wipe(&stream, 3);
        FAIL() << "no break";
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(error.m_code, -28);
    }
    // Exactly two Idle calls show that the exception left Wipe at once, with no further block
    // written.
    EXPECT_EQ(stream.idles.size(), 2U);
}

}  // namespace
