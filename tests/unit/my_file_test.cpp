/*
 * Checks MyFile on real files in a temporary directory: open modes, creation of new files,
 * reading, writing, seeking, line reading and extensions. Failures come as thrown ErrorHandler
 * objects, and RaisedBy catches one so its code and message can be compared. Several tests show
 * that a failed Open still leaves the object counting as opened, so Close must be called before it
 * is used again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "test_support.h"

namespace {

using test::TempDir;

// Runs fn and returns the ErrorHandler it raised; fails the test if none.
template <typename Fn>
ErrorHandler RaisedBy(Fn fn) {
    try {
        fn();
    } catch (const ErrorHandler& error) {
        return error;
    }
    // Records a non-fatal failure and returns a placeholder, so the caller's later checks still
    // run.
    ADD_FAILURE() << "no ErrorHandler raised";
    return ErrorHandler(0, "");
}

TEST(MyFileOpen, ModesFollowTheirExistenceRules) {
    TempDir dir;
    const std::string missing = dir / "missing";

    MyFile file;
    // Reading a missing file fails with -5, and the message names the path and the mode.
    const ErrorHandler error = RaisedBy([&] { file.Open(missing, OpenMode::Read); });
    EXPECT_EQ(error.m_code, -5);
    EXPECT_EQ(error.m_message, "Unable to open file " + missing + " (read mode)");
    // Needed after a failed Open, or the next Open fails with -7.
    file.Close();

    file.Open(missing, OpenMode::ReadWrite);  // creates an empty file
    EXPECT_EQ(file.m_size, 0U);
    file.Close();
    EXPECT_TRUE(test::Exists(missing));

    test::WriteFile(dir / "full", "0123456789");
    file.Open(dir / "full", OpenMode::ReadWrite);  // keeps the content
    EXPECT_EQ(file.m_size, 10U);
    file.Close();
    // Write mode truncates existing content, unlike ReadWrite above.
    file.Open(dir / "full", OpenMode::Write);  // truncates
    EXPECT_EQ(file.m_size, 0U);
    file.Close();
    EXPECT_EQ(test::ReadFile(dir / "full"), "");
}

TEST(MyFileOpen, SplitsThePathAndKnowsTheSize) {
    TempDir dir;
    test::WriteFile(dir / "archive.tar.gz", "abc");
    MyFile file(dir / "archive.tar.gz", OpenMode::Read);
    EXPECT_EQ(file.m_name, "archive.tar.gz");
    EXPECT_EQ(file.m_directory, dir.Path());
    EXPECT_EQ(file.m_path, dir / "archive.tar.gz");
    EXPECT_EQ(file.m_size, 3U);
    EXPECT_EQ(file.m_fullSize, 3U);
    // Only the text after the last dot counts, so "gz" rather than "tar.gz".
    EXPECT_EQ(file.GetExtension(), "gz");
}

TEST(MyFileOpen, SecondOpenFailsWithoutTouchingTheOpenFile) {
    TempDir dir;
    test::WriteFile(dir / "a", "keep");
    test::WriteFile(dir / "b", "keep too");
    MyFile file(dir / "a", OpenMode::Read);
    const ErrorHandler error = RaisedBy([&] { file.Open(dir / "b", OpenMode::Write); });
    // An open object refuses a second Open with -7; the message names the new path, and "b" is not
    // truncated even though Write mode was asked for.
    EXPECT_EQ(error.m_code, -7);
    EXPECT_EQ(error.m_message, "file " + dir / "b" + " is already opened.");
    EXPECT_EQ(file.m_path, dir / "a");
    EXPECT_EQ(test::ReadFile(dir / "b"), "keep too");
    char buffer[8];
    // The first file is still open and readable: four bytes of "keep".
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4U);
}

TEST(MyFileOpen, FailedObjectMustBeClosedBeforeReopening) {
    TempDir dir;
    test::WriteFile(dir / "a", "x");
    MyFile file;
    EXPECT_THROW(file.Open(dir / "none", OpenMode::Read), ErrorHandler);
    // After the failed Open the object still counts as opened.
    EXPECT_EQ(RaisedBy([&] { file.Open(dir / "a", OpenMode::Read); }).m_code, -7);
    // Returns false because no file was really open, but it clears the state, so the next Open
    // works.
    EXPECT_FALSE(file.Close());
    EXPECT_NO_THROW(file.Open(dir / "a", OpenMode::Read));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Close());  // closing twice is harmless
}

TEST(MyFileOpen, ReadOnlyFileRefusesWritingEvenForRoot) {
    TempDir dir;
    const std::string path = dir / "locked";
    test::WriteFile(path, "precious");
    // Makes the file read-only; both writing modes must then fail with -5.
    chmod(path.c_str(), 0444);
    for (OpenMode mode : {OpenMode::Write, OpenMode::ReadWrite}) {
        MyFile file;
        EXPECT_EQ(RaisedBy([&] { file.Open(path, mode); }).m_code, -5);
    }
    // Proves neither refused open truncated the file first.
    EXPECT_EQ(test::ReadFile(path), "precious");
    MyFile reader(path, OpenMode::Read);
    EXPECT_EQ(reader.m_size, 8U);
}

TEST(MyFileOpen, ConflictingLocksFailLikeAnyFailedOpen) {
    TempDir dir;
    const std::string path = dir / "shared";
    test::WriteFile(path, "data");
    MyFile reader1(path, OpenMode::Read);
    // Two read opens on the same file coexist.
    MyFile reader2(path, OpenMode::Read);  // readers share
    MyFile writer;
    // A writer conflicting with the readers gets the same message as any other failed open.
    const ErrorHandler error = RaisedBy([&] { writer.Open(path, OpenMode::Write); });
    EXPECT_EQ(error.m_message, "Unable to open file " + path + " (write mode)");
    EXPECT_EQ(test::ReadFile(path), "data");  // not truncated by the refused open
}

TEST(MyFileOpen, OnlyRegularFiles) {
    TempDir dir;
    // A FIFO exists but is not a regular file.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    MyFile file;
    // Must fail at once rather than block on the FIFO.
    EXPECT_EQ(RaisedBy([&] { file.Open(dir / "fifo", OpenMode::Read); }).m_code, -5);
    file.Close();
    // A directory is refused with the same -5.
    EXPECT_EQ(RaisedBy([&] { file.Open(dir.Path(), OpenMode::Read); }).m_code, -5);
}

TEST(MyFileOpenNew, CreatesOwnerOnlyAndNeverThroughExistingNames) {
    TempDir dir;
    MyFile file;
    file.OpenNew(dir / "fresh");
    file.Close();
    struct stat info {};
    ASSERT_EQ(stat((dir / "fresh").c_str(), &info), 0);
    // OpenNew creates the file with permission bits 0600, owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    test::WriteFile(dir / "target", "victim");
    // A symlink pointing at an existing file: OpenNew must refuse it rather than write through it.
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_THROW(file.OpenNew(dir / "link"), ErrorHandler);
    file.Close();
    // A plain existing name is refused too.
    EXPECT_THROW(file.OpenNew(dir / "fresh"), ErrorHandler);
    file.Close();
    EXPECT_EQ(test::ReadFile(dir / "target"), "victim");
}

TEST(MyFileOpenNew, CreateUniqueSkipsTakenNames) {
    TempDir dir;
    test::WriteFile(dir / "~aes.tmp", "user's own file");
    MyFile file;
    // The base name is taken, so a ".1" suffix is added and the chosen path is returned.
    EXPECT_EQ(file.CreateUnique(dir / "~aes.tmp"), dir / "~aes.tmp.1");
    file.Close();
    EXPECT_EQ(test::ReadFile(dir / "~aes.tmp"), "user's own file");
    MyFile other;
    // The ".1" file still exists after Close, so the next object gets ".2".
    EXPECT_EQ(other.CreateUnique(dir / "~aes.tmp"), dir / "~aes.tmp.2");
}

TEST(MyFileIo, ClosedObjectTransfersNothing) {
    MyFile file;
    char buffer[4] = {};
    // Without an open file, Read and Write return 0 instead of throwing.
    EXPECT_EQ(file.Read(buffer, 4), 0U);
    EXPECT_EQ(file.Write(buffer, 4), 0U);
}

TEST(MyFileIo, WriteSeekReadRoundTrip) {
    TempDir dir;
    MyFile file(dir / "rw", OpenMode::ReadWrite);
    EXPECT_EQ(file.Write("hello world", 11), 11U);
    // Origin 0 counts from the start; Seek returns the new position.
    EXPECT_EQ(file.Seek(6, 0), 6);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5U);
    EXPECT_EQ(std::string(buffer), "world");
    // Origin 2 counts from the end: 11 - 5 = 6; then origin 1 moves from the current 6 to 7,
    // leaving the four bytes "orld".
    EXPECT_EQ(file.Seek(-5, 2), 6);
    EXPECT_EQ(file.Seek(1, 1), 7);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 4U);
}

TEST(MyFileIo, ErrorsNameTheFile) {
    TempDir dir;
    test::WriteFile(dir / "r", "x");
    MyFile reader(dir / "r", OpenMode::Read);
    const ErrorHandler write = RaisedBy([&] { reader.Write("y", 1); });
    // Writing to a file opened for reading gives -2.
    EXPECT_EQ(write.m_code, -2);
    EXPECT_EQ(write.m_message, "Unable to write file " + dir / "r" + "(disk full?)");
    const ErrorHandler seek = RaisedBy([&] { reader.Seek(-10, 0); });
    // Seeking before the start reports EINVAL as the code.
    EXPECT_EQ(seek.m_code, EINVAL);
    EXPECT_EQ(seek.m_message, "Unable to apply seeking to file " + dir / "r");

    MyFile writer(dir / "w", OpenMode::Write);
    char buffer[1];
    const ErrorHandler read = RaisedBy([&] { writer.Read(buffer, 1); });
    // Reading from a file opened for writing gives -1.
    EXPECT_EQ(read.m_code, -1);
    EXPECT_EQ(read.m_message, "Unable to read from file " + dir / "w");
}

TEST(MyFileReadLine, LinesAndTheirLengths) {
    TempDir dir;
    // The explicit length of 13 keeps the embedded NUL byte in the content.
    test::WriteFile(dir / "list", std::string("a\nbb\n\nc\r\nd\0e\n", 13));
    MyFile file(dir / "list", OpenMode::Read);
    std::string line;
    // The return value counts every byte consumed, line feed included: "a\n" is 2.
    EXPECT_EQ(file.ReadLine(line), 2U);
    EXPECT_EQ(line, "a");
    EXPECT_EQ(file.ReadLine(line), 3U);
    EXPECT_EQ(line, "bb");
    EXPECT_EQ(file.ReadLine(line), 1U);  // an empty line still counts its line feed
    EXPECT_EQ(line, "");
    EXPECT_EQ(file.ReadLine(line), 3U);
    EXPECT_EQ(line, "c\r");  // the carriage return stays
    // "d\0e\n" consumes 4 bytes, but the line keeps only "d".
    EXPECT_EQ(file.ReadLine(line), 4U);
    EXPECT_EQ(line, "d");  // the line ends early at a NUL byte
    // At end of file it returns 0 and clears the line.
    EXPECT_EQ(file.ReadLine(line), 0U);
    EXPECT_EQ(line, "");
}

TEST(MyFileReadLine, WindowHoldsTheLongestLinuxPath) {
    TempDir dir;
    const std::string longest(4096, 'p');
    test::WriteFile(dir / "ok", longest + "\nnext\n");
    MyFile ok(dir / "ok", OpenMode::Read);
    std::string line;
    // 4096 bytes plus the line feed make 4097.
    EXPECT_EQ(ok.ReadLine(line), 4097U);
    EXPECT_EQ(line, longest);
    EXPECT_EQ(ok.ReadLine(line), 5U);
    EXPECT_EQ(line, "next");
}

TEST(MyFileReadLine, MissingLineFeedIsAnError) {
    TempDir dir;
    const std::string tooLong(4097, 'p');
    // Two failing cases: a line one byte longer than the window, and a last line with no line
    // feed.
    for (const std::string& content : {tooLong + "\n", std::string("first\nlast")}) {
        test::WriteFile(dir / "bad", content);
        MyFile file(dir / "bad", OpenMode::Read);
        std::string line;
        // Reads "first" so that the failing call meets "last".
        if (content.starts_with("first")) {
            file.ReadLine(line);
        }
        const ErrorHandler error = RaisedBy([&] { file.ReadLine(line); });
        EXPECT_EQ(error.m_message, "Unable to find EOL in file '" + dir / "bad" + "'");
    }
}

TEST(MyFileExtension, TextAfterTheLastDot) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"archive.tar.gz", "gz"}, {"README", ""}, {"trailing.", ""}, {".hidden", "hidden"}};
    for (const auto& [name, extension] : cases) {
        test::WriteFile(dir / name, "");
        MyFile file(dir / name, OpenMode::Read);
        EXPECT_EQ(file.GetExtension(), extension) << name;
    }
}

}  // namespace
