/*
 * Checks the gzip and bzip2 steps of MyObjectAes: round trips at several levels, agreement with
 * the gzip and bzip2 command-line tools, lengths around the read block, the log and progress
 * records, and what a failed step leaves on disk. One test body covers both formats by calling the
 * steps through member pointers held in a Format table. The CompressionTest fixture owns a
 * temporary folder, a recording Stream and an engine bound to that stream. Compressed() builds an
 * intermediate for a test, and Reset() empties the folder between table rows. Failures are forced
 * by lowering the file size limit, by making the idle callback throw, by corrupting bytes or by
 * setting an out-of-range level. The last test checks the default exclusion list separately.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/filters/Compression.h"
#include "engine/filters/MyExclusionList.h"
#include "engine/pipeline/MyObjectAes.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The 4 MiB block the steps are expected to read in, with one idle call per block. For n bytes the
// tests therefore expect (n + kBlock - 1) / kBlock idle calls: kBlock gives 1 and kBlock + 1 gives
// 2.
constexpr uint32_t kBlock = 4u * 1024 * 1024;

// The shared recording stream, plus the level of each Progress call.
class Stream : public test::RecordingStream {
  public:
    // Forwards to the base recorder first so its (delta, error count) list stays filled. It then
    // keeps the level separately, since the base record has no place for it.
    void Progress(uint32_t delta, int32_t errorCount, int level) override {
        RecordingStream::Progress(delta, errorCount, level);
        progressLevels.push_back(level);
    }
    // (text, level, append) of every message, in order.
    std::vector<std::tuple<std::string, int, bool>> Sent() const {
        // Converts the entries to tuples so that a whole expected log can be compared in one
        // EXPECT_EQ.
        std::vector<std::tuple<std::string, int, bool>> sent;
        for (const Entry& entry : messages) {
            sent.emplace_back(entry.text, entry.level, entry.append);
        }
        return sent;
    }
    // Exact equality with one message's text, not a substring search, so the caller must include
    // trailing spaces and separators.
    bool Logged(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const Entry& entry) { return entry.text == text; });
    }
    // Clears any earlier thrower first, so passing false turns a previous break off. When on,
    // every idle call throws kUserBreak, which stops the step at its first block read.
    void BreakAtIdle(bool on) {
        onIdle = nullptr;
        if (on) {
            onIdle = [](size_t) { throw ErrorHandler(kUserBreak, "Break by user."); };
        }
    }

    // Runs parallel to the base progress list: entry i is the level of the i-th Progress call.
    std::vector<int> progressLevels;
};

using CompressStep = uint32_t (MyObjectAes::*)(const std::string&, std::string&, bool);
using DecompressStep = uint32_t (MyObjectAes::*)(const std::string&, std::string&, bool,
                                                 const std::string&);

struct Format {
    const char* name;  // also the command-line tool that cross-checks it
    // Appended to the output name by the compression step and stripped from the source name by the
    // decompression step.
    const char* suffix;
    // Start of the step's log line; the trailing space separates it from the source path.
    const char* compressVerb;
    const char* decompressVerb;
    // Called as (engine.*compress)(source, output, flag). Output goes in as the folder and comes
    // back as the path written. A true flag makes the step refuse with kAlreadyEncrypted. It
    // returns the compressed size for gzip and the bytes read for bzip2.
    CompressStep compress;
    // Called as (engine.*decompress)(source, output, sourceIsOnlyCopy, fileBeingProcessed). The
    // last argument names the one existing file the result may replace. It returns the number of
    // bytes restored.
    DecompressStep decompress;
};

const Format kGzip{
    "gzip", ".gz", "Deflate ", "Inflate ", &MyObjectAes::DeflateStep, &MyObjectAes::InflateStep};
const Format kBzip2{
    "bzip2", ".bz", "Bzip2 ", "Bunzip2 ", &MyObjectAes::Bzip2Step, &MyObjectAes::Bunzip2Step};
const Format kFormats[] = {kGzip, kBzip2};

// Compressible, but not so regular that a flipped byte could go unnoticed.
std::string TextData(size_t size) {
    // The fixed seed makes equal sizes give identical text, which the same-bytes case of
    // AnotherFileOfTheOutputsNameIsKept depends on.
    std::mt19937 random(42);
    static const char* const words[] = {"quill ", "vane ", "cipher ", "block ", "data\n", "key "};
    std::string text;
    while (text.size() < size) {
        // Picks one of the six words, then appends a number from 0 to 999.
        text += words[random() % 6];
        text += std::to_string(random() % 1000);
    }
    // Cuts the last word short so the result is exactly size bytes.
    text.resize(size);
    return text;
}

std::string RandomData(size_t size) {
    // Random bytes barely compress, so the compressed stream is about as long as the input.
    std::mt19937 random(7);
    std::string data(size, '\0');
    for (char& c : data) {
        // Keeps the low byte of each 32-bit draw.
        c = static_cast<char>(random());
    }
    return data;
}

// Makes writes beyond limit bytes fail with EFBIG, as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // test process.
        m_savedHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the
        // soft one back.
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Restores the limit before the signal handler, so no write can exceed the lowered limit
        // while the default handler is back in place.
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_savedHandler);
    }

  private:
    rlimit m_saved{};
    sighandler_t m_savedHandler;
};

class CompressionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Level 5 makes the gzip header carry no extra flags. Tests that need another level set it
        // themselves.
        m_engine.m_compressionLevel = 5;
        // The 7 reappears as the error count in every recorded progress pair.
        m_engine.m_errorCount = 7;
    }

    std::string Path(const std::string& name) const { return m_dir / name; }

    // Empties the folder between the rows of a table.
    void Reset() {
        // Removes the folder's entries but not the folder itself, so m_dir.Path() stays valid for
        // the next row.
        for (const auto& entry : fs::directory_iterator(m_dir.Path())) {
            fs::remove_all(entry.path());
        }
        // Forgets earlier messages so that Logged only sees the current row.
        m_stream.messages.clear();
        // Disarms a break left from a UserBreak row before the next row runs.
        m_stream.BreakAtIdle(false);
    }

    // Returns the std::system status; the tests expect 0 when the tool succeeded.
    static int Shell(const std::string& command) { return std::system(command.c_str()); }

    // notes.txt compressed by the step into notes.txt<suffix>, which is left
    // alone as after an encryption; returns its path.
    std::string Compressed(const Format& format, const std::string& data) {
        test::WriteFile(Path("notes.txt"), data);
        // Starts as the folder; the step overwrites it with the path it wrote.
        std::string output = m_dir.Path();
        (m_engine.*format.compress)(Path("notes.txt"), output, false);
        // This name holds only while notes.txt plus the suffix is free; otherwise the step picks a
        // numbered name.
        EXPECT_EQ(output, Path("notes.txt") + format.suffix);
        fs::remove(Path("notes.txt"));
        return output;
    }

    // A failed decompression keeps notes.txt and, when it is the only copy of
    // the data, the compressed source as it was; nothing else is left.
    void ExpectKeptAfterFailure(const std::string& source, const std::string& packed,
                                bool sourceIsOnlyCopy) const {
        if (sourceIsOnlyCopy) {
            EXPECT_EQ(m_dir.Names(),
                      (std::vector<std::string>{"notes.txt", platform::FileNamePart(source)}));
            EXPECT_EQ(test::ReadFile(source), packed);
        } else {
            EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});
        }
    }

    test::TempDir m_dir;
    Stream m_stream;
    MyObjectAes m_engine{&m_stream};
};

// Covers both formats, the fastest, middle and best levels, and both empty and 50000-byte data.
TEST_F(CompressionTest, RoundTripsAtEachLevelAndAgreesWithTheCommandLineTools) {
    for (const Format& format : kFormats) {
        for (const int level : {1, 5, 9}) {
            for (const std::string& data : {std::string(), TextData(50000)}) {
                SCOPED_TRACE(std::string(format.name) + " level " + std::to_string(level) +
                             " size " + std::to_string(data.size()));
                m_engine.m_compressionLevel = static_cast<uint16_t>(level);
                const std::string source = Path("notes.txt");
                test::WriteFile(source, data);

                std::string compressed = m_dir.Path();
                const uint32_t filterSize = (m_engine.*format.compress)(source, compressed, false);
                ASSERT_EQ(compressed, source + format.suffix);
                const std::string packed = test::ReadFile(compressed);
                // Compares member pointers to tell which format this iteration runs.
                if (format.compress == kGzip.compress) {
                    EXPECT_EQ(filterSize, packed.size());  // gzip records the compressed size
                    ASSERT_GE(packed.size(), 10u);
                    // Every gzip stream starts with the magic bytes 1f 8b and method 8 (deflate).
                    EXPECT_EQ(packed.substr(0, 3), "\x1f\x8b\x08");
                    // The header's extra flags tell the fastest and the best level apart.
                    const int extraFlags = level == 1 ? 4 : level == 9 ? 2 : 0;
                    // Byte 8 of the 10-byte gzip header is the extra-flags byte.
                    EXPECT_EQ(packed[8], extraFlags);
                } else {
                    EXPECT_EQ(filterSize, data.size());  // bzip2 records the bytes read
                    // A bzip2 stream starts with "BZh" and its block-size digit, which here equals
                    // the level: level 9 gives "BZh9".
                    EXPECT_EQ(packed.substr(0, 4), "BZh" + std::to_string(level));
                }
                // The system tool decompresses to stdout into a scratch file, so its exit status
                // and the bytes both check the stream.
                ASSERT_EQ(
                    Shell(std::string(format.name) + " -dc " + compressed + " > " + Path("check")),
                    0);
                EXPECT_EQ(test::ReadFile(Path("check")), data);
                fs::remove(Path("check"));

                // The file being processed may be replaced by the result.
                test::WriteFile(source, "stale");
                std::string restored = m_dir.Path();
                EXPECT_EQ((m_engine.*format.decompress)(compressed, restored, false, source),
                          data.size());
                EXPECT_EQ(restored, source);
                EXPECT_EQ(test::ReadFile(source), data);
                // A successful decompression removes the compressed source, leaving only the
                // result.
                EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});
            }
        }
    }
    // Each idle call recorded over the whole test must carry the pair (60, 1).
    for (const auto& idle : m_stream.idles) {
        EXPECT_EQ(idle, std::make_pair(60, 1));
    }
}

TEST_F(CompressionTest, ReadsWhatTheCommandLineToolsWrite) {
    const std::string data = TextData(30000);
    // The tools' levels (-5 and -9) are chosen independently of the engine's level; decompression
    // must read either.
    const std::pair<Format, const char*> tools[] = {{kGzip, "gzip -5 -c "},
                                                    {kBzip2, "bzip2 -9 -c "}};
    for (const auto& [format, command] : tools) {
        SCOPED_TRACE(format.name);
        const std::string compressed = Path("notes.txt") + format.suffix;
        test::WriteFile(Path("notes.txt"), data);
        ASSERT_EQ(Shell(command + Path("notes.txt") + " > " + compressed), 0);
        fs::remove(Path("notes.txt"));
        std::string output = m_dir.Path();
        // Passing an empty fourth argument means no existing file may be replaced.
        EXPECT_EQ((m_engine.*format.decompress)(compressed, output, false, {}), data.size());
        // The output name is the source's name with the suffix removed.
        EXPECT_EQ(test::ReadFile(Path("notes.txt")), data);
    }
}

// Data moves in 4 MiB blocks with one idle call per block read: lengths around
// the block size must neither lose nor repeat a byte. Random data keeps the
// compressed stream as long, so decompression crosses input blocks too.
TEST_F(CompressionTest, RoundTripsAcrossBlockBoundaries) {
    m_engine.m_compressionLevel = 1;
    for (const Format& format : kFormats) {
        // One byte, one byte short of a block, exactly a block, and one byte over, where a second
        // block begins.
        for (const uint32_t size : {1u, kBlock - 1, kBlock, kBlock + 1}) {
            SCOPED_TRACE(std::string(format.name) + " size " + std::to_string(size));
            const std::string data = RandomData(size);
            m_stream.idles.clear();
            const std::string compressed = Compressed(format, data);
            // Traced: 1, kBlock - 1 and kBlock each give 1 idle call, and kBlock + 1 gives 2.
            EXPECT_EQ(m_stream.idles.size(), (size + kBlock - 1) / kBlock);

            std::string output = m_dir.Path();
            EXPECT_EQ((m_engine.*format.decompress)(compressed, output, false, {}), size);
            // With EXPECT_TRUE, a failure prints only the expression instead of megabytes of data.
            EXPECT_TRUE(test::ReadFile(output) == data);
        }
    }
}

TEST_F(CompressionTest, LogsEachStepAtItsLevel) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        m_stream.messages.clear();
        m_stream.progress.clear();
        m_stream.progressLevels.clear();
        const std::string source = Path("notes.txt");
        const std::string compressed = Compressed(format, "some text");
        // The log names the target by file name only but the source by its full path.
        const std::string intermediateName = std::string("notes.txt") + format.suffix;
        std::string output = m_dir.Path();
        (m_engine.*format.decompress)(compressed, output, false, {});

        // Each step logs its line at level 3 and then appends "[OK] \r\n"; removing the compressed
        // source logs at level 4.
        const std::vector<std::tuple<std::string, int, bool>> expected{
            {format.compressVerb + source + " to " + intermediateName + " ", 3, false},
            {"[OK] \r\n", 3, true},
            {format.decompressVerb + compressed + " to notes.txt ", 3, false},
            {"[OK] \r\n", 3, true},
            {"Delete " + compressed + " ", 4, false},
            {"[OK] \r\n", 4, true},
        };
        EXPECT_EQ(m_stream.Sent(), expected);
        // One progress call per step, each with delta 0 and the fixture's error count 7.
        const std::vector<std::pair<uint32_t, int32_t>> progress{{0, 7}, {0, 7}};
        EXPECT_EQ(m_stream.progress, progress);
        EXPECT_EQ(m_stream.progressLevels, (std::vector<int>{1, 1}));
    }
}

TEST_F(CompressionTest, AnAlreadyEncryptedSourceFailsBeforeAnythingIsWritten) {
    test::WriteFile(Path("notes.txt"), "data");
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        std::string output = m_dir.Path();
        try {
            (m_engine.*format.compress)(Path("notes.txt"), output, true);
            ADD_FAILURE() << "no error raised";
        } catch (const ErrorHandler& error) {
            EXPECT_EQ(error.m_code, kAlreadyEncrypted);
            // An exact match, including the missing space between the path and "is".
            EXPECT_EQ(error.m_message, Path("notes.txt") + "is already encrypted.");
        }
        // The step's log line is written before the refusal.
        EXPECT_TRUE(m_stream.Logged(format.compressVerb + Path("notes.txt") + " to notes.txt" +
                                    format.suffix + " "));
        // The refused step creates no output file.
        EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});
    }
}

TEST_F(CompressionTest, DecompressionRemovesOnlyTheTrailingSuffix) {
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        // The folder is named "b" plus the suffix, so the suffix also appears earlier in the path;
        // only the final one may be cut off.
        const std::string folder = Path("a/b") + format.suffix + "/";
        fs::create_directories(folder);
        test::WriteFile(folder + "notes.txt", "inside a folder named like an intermediate");
        std::string compressed = m_dir.Path();
        (m_engine.*format.compress)(folder + "notes.txt", compressed, false);
        fs::remove(folder + "notes.txt");

        std::string output = m_dir.Path();
        (m_engine.*format.decompress)(compressed, output, false, {});
        EXPECT_EQ(output, folder + "notes.txt");
        EXPECT_EQ(test::ReadFile(output), "inside a folder named like an intermediate");
        // The compressed file is removed once the result is in place.
        EXPECT_FALSE(fs::exists(compressed));
    }
}

// Decompressing a file whose name lacks the suffix would write onto the file
// itself; it is refused and the file kept, whatever the rollback would do.
TEST_F(CompressionTest, ASourceWithoutTheSuffixIsRefusedAndKept) {
    for (const Format& format : kFormats) {
        const std::string packed = test::ReadFile(Compressed(format, "data"));
        Reset();
        // A name without the suffix, a name that is only the suffix, and a name with the suffix in
        // the middle.
        for (const std::string& name : {std::string("notes.txt"), std::string(format.suffix),
                                        "notes" + std::string(format.suffix) + ".txt"}) {
            SCOPED_TRACE(std::string(format.name) + " " + name);
            test::WriteFile(Path(name), packed);
            std::string output = m_dir.Path();
            try {
                (m_engine.*format.decompress)(Path(name), output, false, {});
                ADD_FAILURE() << "no error raised";
            } catch (const ErrorHandler& error) {
                EXPECT_EQ(error.m_code, kMissingFilterSuffix);
                // The error message must name the refused file.
                EXPECT_NE(error.m_message.find(Path(name)), std::string::npos) << error.m_message;
            }
            // Nothing is created beside it, and its bytes stay as they were.
            EXPECT_EQ(m_dir.Names(), std::vector<std::string>{name});
            EXPECT_EQ(test::ReadFile(Path(name)), packed);
            fs::remove(Path(name));
        }
    }
}

// The intermediate never goes through a file the run did not create.
TEST_F(CompressionTest, ATakenIntermediateNameIsLeftAlone) {
    const std::string data = TextData(2000);
    for (const Format& format : kFormats) {
        const std::string logical = Path("notes.txt") + format.suffix;
        struct Case {
            const char* what;
            std::vector<std::string> taken;  // names beside notes.txt, in order
            bool symbolicLink;
            std::string expected;
        };
        // The first free name gets ".1" and the next ".2". A dangling symbolic link counts as
        // taken, even though fs::exists is false for it.
        const Case cases[] = {
            {"unrelated file", {logical}, false, logical + ".1"},
            {"two unrelated files", {logical, logical + ".1"}, false, logical + ".2"},
            {"dangling symbolic link", {logical}, true, logical + ".1"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format.name) + " " + c.what);
            Reset();
            test::WriteFile(Path("notes.txt"), data);
            for (const std::string& name : c.taken) {
                if (c.symbolicLink) {
                    // Creates a link named after the taken name that points at a victim file which
                    // does not exist.
                    fs::create_symlink(Path("victim"), name);
                } else {
                    test::WriteFile(name, "unrelated " + name);
                }
            }

            std::string output = m_dir.Path();
            (m_engine.*format.compress)(Path("notes.txt"), output, false);
            EXPECT_EQ(output, c.expected);
            // The log names the file actually written, not the name it stands for.
            EXPECT_TRUE(m_stream.Logged(format.compressVerb + Path("notes.txt") + " to " +
                                        c.expected.substr(m_dir.Path().size()) + " "));
            for (const std::string& name : c.taken) {
                if (c.symbolicLink) {
                    EXPECT_TRUE(fs::is_symlink(name));
                    // The victim still does not exist, so nothing was written through the link.
                    EXPECT_FALSE(fs::exists(Path("victim")));
                } else {
                    EXPECT_EQ(test::ReadFile(name), "unrelated " + name);
                }
            }
            // The tool confirms that the numbered output is a complete stream of the data.
            ASSERT_EQ(Shell(std::string(format.name) + " -dc " + output + " > " + Path("check")),
                      0);
            EXPECT_EQ(test::ReadFile(Path("check")), data);
        }
    }
}

// A failed compression leaves nothing behind but the source.
TEST_F(CompressionTest, AFailedCompressionRemovesItsPartialOutput) {
    // MissingSource writes no source, DiskFull lowers the size limit, UserBreak throws at idle,
    // and LevelOutOfRange sets level 0.
    enum Failure { MissingSource, DiskFull, UserBreak, LevelOutOfRange };
    struct Case {
        const Format& format;
        Failure failure;
        int32_t code;
    };
    // Out of range, level 0 is reported by the gzip library, while bzip2 already fails when
    // opening its stream.
    const Case cases[] = {
        {kGzip, MissingSource, kOpenFailed},    {kBzip2, MissingSource, kOpenFailed},
        {kGzip, DiskFull, kWriteFailed},        {kBzip2, DiskFull, kWriteFailed},
        {kGzip, UserBreak, kUserBreak},         {kBzip2, UserBreak, kUserBreak},
        {kGzip, LevelOutOfRange, kGzipLibrary}, {kBzip2, LevelOutOfRange, kBzip2OpenFailed},
    };
    // 200000 random bytes compress to well over the 4096-byte limit, so DiskFull surely trips.
    const std::string data = RandomData(200000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format.name) + " failure " + std::to_string(c.failure));
        Reset();
        const std::string source = Path("notes.txt");
        if (c.failure != MissingSource) {
            test::WriteFile(source, data);
        }
        // The folder contents before the call; after the failure, they must be exactly these
        // again.
        const std::vector<std::string> before = m_dir.Names();
        m_stream.BreakAtIdle(c.failure == UserBreak);
        m_engine.m_compressionLevel = c.failure == LevelOutOfRange ? 0 : 9;

        std::string output = m_dir.Path();
        try {
            // The limit lives inside the try, so it is restored during unwinding, before the
            // catch's checks and the file reads below.
            std::optional<FileSizeLimit> limit;
            if (c.failure == DiskFull) {
                limit.emplace(4096);
            }
            (m_engine.*c.format.compress)(source, output, false);
            ADD_FAILURE() << "no error raised";
        } catch (const ErrorHandler& error) {
            EXPECT_EQ(error.m_code, c.code);
            if (c.failure != UserBreak) {
                // The data is written to a temporary file until it is complete.
                const std::string named = c.failure == MissingSource ? source : Path("~aes.tmp");
                EXPECT_NE(error.m_message.find(named), std::string::npos) << error.m_message;
            }
        }
        EXPECT_EQ(m_dir.Names(), before);
        // The rollback marker shows that the cleanup path ran, not merely that the files happen to
        // match.
        EXPECT_TRUE(m_stream.Logged("\r\n[Rollback] "));
        if (c.failure != MissingSource) {
            EXPECT_EQ(test::ReadFile(source), data);
        }
    }
}

// A failed decompression removes its temporary file and never touches an
// existing file of the output's name. The decrypted source is wiped, unless it
// is the only copy of the data left.
TEST_F(CompressionTest, AFailedDecompressionRollsBack) {
    enum Failure {
        DamagedHeader,
        DamagedBody,
        TruncatedEnd,
        TruncatedHalf,
        Empty,
        TrailingData,
        DiskFull,
        UserBreak
    };
    struct Case {
        const Format& format;
        Failure failure;
        int32_t code;
    };
    const Case cases[] = {
        {kGzip, DamagedHeader, kGzipLibrary},
        {kBzip2, DamagedHeader, kReadFailed},
        {kGzip, DamagedBody, kGzipLibrary},
        {kBzip2, DamagedBody, kReadFailed},
        {kGzip, TruncatedEnd, kTruncatedCompressedData},
        {kBzip2, TruncatedEnd, kTruncatedCompressedData},
        {kGzip, TruncatedHalf, kTruncatedCompressedData},
        {kBzip2, TruncatedHalf, kTruncatedCompressedData},
        {kGzip, Empty, kTruncatedCompressedData},
        {kBzip2, Empty, kTruncatedCompressedData},
        {kGzip, TrailingData, kGzipLibrary},
        {kBzip2, TrailingData, kReadFailed},
        {kGzip, DiskFull, kWriteFailed},
        {kBzip2, DiskFull, kWriteFailed},
        {kGzip, UserBreak, kUserBreak},
        {kBzip2, UserBreak, kUserBreak},
    };
    const std::string data = TextData(50000);
    for (const Case& c : cases) {
        // Each failure runs both with the compressed source wiped afterwards and with it kept as
        // the only copy.
        for (const bool sourceIsOnlyCopy : {false, true}) {
            SCOPED_TRACE(std::string(c.format.name) + " failure " + std::to_string(c.failure) +
                         (sourceIsOnlyCopy ? " only copy" : ""));
            Reset();
            // The valid intermediate, corrupted below according to the case.
            const std::string source = Compressed(c.format, data);
            std::string packed = test::ReadFile(source);
            switch (c.failure) {
                case DamagedHeader:
                    // Byte 1 is the second magic byte in both formats, so flipping it breaks the
                    // header check.
                    packed[1] = static_cast<char>(packed[1] ^ 0x55);
                    break;
                case DamagedBody:
                    // Inverts the middle byte, inside the compressed payload.
                    packed[packed.size() / 2] = static_cast<char>(packed[packed.size() / 2] ^ 0xFF);
                    break;
                case TruncatedEnd:
                    // Drops only the last byte, so the stream ends just before it is complete.
                    packed.pop_back();
                    break;
                case TruncatedHalf:
                    packed.resize(packed.size() / 2);
                    break;
                case Empty:
                    // An empty file counts as truncated, not as damaged.
                    packed.clear();
                    break;
                case TrailingData:
                    // Bytes after a complete stream are rejected, by the library for gzip and as a
                    // read failure for bzip2.
                    packed += "tail";
                    break;
                case DiskFull:
                // The data stays intact; these failures are forced during the call instead.
                case UserBreak:
                    break;
            }
            test::WriteFile(source, packed);
            // The file being processed, which the result would have replaced.
            test::WriteFile(Path("notes.txt"), "an existing file of the output's name");
            m_stream.BreakAtIdle(c.failure == UserBreak);
            // Clears the log so the rollback marker must come from this call.
            m_stream.messages.clear();

            std::string output = m_dir.Path();
            try {
                std::optional<FileSizeLimit> limit;
                if (c.failure == DiskFull) {
                    // 4096 bytes is far below the 50000 bytes the decompression writes.
                    limit.emplace(4096);
                }
                (m_engine.*c.format.decompress)(source, output, sourceIsOnlyCopy,
                                                Path("notes.txt"));
                ADD_FAILURE() << "no error raised";
            } catch (const ErrorHandler& error) {
                EXPECT_EQ(error.m_code, c.code) << error.m_message;
                if (c.failure == DiskFull) {
                    // A disk-full error names the temporary file; the other errors, apart from a
                    // user break, name the compressed source.
                    EXPECT_NE(error.m_message.find(Path("~unpack.tmp")), std::string::npos)
                        << error.m_message;
                } else if (c.failure != UserBreak) {
                    EXPECT_NE(error.m_message.find(source), std::string::npos) << error.m_message;
                }
            }
            EXPECT_TRUE(m_stream.Logged("\r\n[Rollback] "));
            EXPECT_EQ(test::ReadFile(Path("notes.txt")), "an existing file of the output's name");
            ExpectKeptAfterFailure(source, packed, sourceIsOnlyCopy);
        }
    }
}

// Any other file of the output's name may be the only copy of something: it
// is never replaced, unless it holds the very bytes of the result (as left by
// an interrupted run).
TEST_F(CompressionTest, AnotherFileOfTheOutputsNameIsKept) {
    for (const Format& format : kFormats) {
        for (const bool sourceIsOnlyCopy : {false, true}) {
            SCOPED_TRACE(std::string(format.name) + (sourceIsOnlyCopy ? " only copy" : ""));
            Reset();
            const std::string source = Compressed(format, TextData(3000));
            const std::string packed = test::ReadFile(source);
            // A file of the output's name that differs from the result.
            test::WriteFile(Path("notes.txt"), "a newer file");
            std::string output = m_dir.Path();
            try {
                (m_engine.*format.decompress)(source, output, sourceIsOnlyCopy, Path("other"));
                ADD_FAILURE() << "no error raised";
            } catch (const ErrorHandler& error) {
                // The move of the temporary file onto notes.txt is refused, and the error names
                // both paths.
                EXPECT_EQ(error.m_code, kMoveFailed);
                EXPECT_EQ(error.m_message, "Unable to move '" + Path("~unpack.tmp") + "' to '" +
                                               Path("notes.txt") + "'");
            }
            EXPECT_EQ(test::ReadFile(Path("notes.txt")), "a newer file");
            ExpectKeptAfterFailure(source, packed, sourceIsOnlyCopy);
        }
    }
    // Here notes.txt holds the same bytes as the result, because TextData is deterministic, so the
    // decompression succeeds.
    for (const Format& format : kFormats) {
        SCOPED_TRACE(std::string(format.name) + " same bytes");
        Reset();
        const std::string source = Compressed(format, TextData(3000));
        test::WriteFile(Path("notes.txt"), TextData(3000));
        std::string output = m_dir.Path();
        (m_engine.*format.decompress)(source, output, false, Path("other"));
        EXPECT_EQ(test::ReadFile(Path("notes.txt")), TextData(3000));
        // The source was removed and no temporary file remains.
        EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});
    }
}

// Once the result is in place it is complete: failing to remove the decrypted
// intermediate afterwards must not take the result with it.
TEST_F(CompressionTest, AFailedRemovalOfTheSourceKeepsTheFinishedResult) {
    const std::string data = TextData(10000);
    for (const Format& format : kFormats) {
        SCOPED_TRACE(format.name);
        const std::string source = Compressed(format, data);
        fs::remove(Path("notes.txt"));
        // Another reader holds the intermediate: the wipe cannot open it for writing, so
        // its removal fails (a read-only bit would not stop it: the file is the run's own).
        const int reader = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // Takes a shared lock on the intermediate while it is being processed.
        ASSERT_EQ(flock(reader, LOCK_SH), 0);
        // With wiping on, the source is removed through a one-pass overwrite, which must open it
        // for writing.
        m_engine.m_wiping = true;
        m_engine.m_wipingPasses = 1;

        std::string output = m_dir.Path();
        try {
            (m_engine.*format.decompress)(source, output, false, {});
            ADD_FAILURE() << "no error raised";
        } catch (const ErrorHandler& error) {
            // The failure is the wipe's open, raised after the result was moved into place.
            EXPECT_EQ(error.m_code, kOpenFailed);
        }
        // Turned off before the file is closed, so later removals are plain deletes.
        m_engine.m_wiping = false;
        close(reader);
        EXPECT_EQ(test::ReadFile(Path("notes.txt")), data);
        EXPECT_TRUE(fs::exists(source));
        // Cleans up by hand, since this loop does not call Reset between formats.
        fs::remove(source);
        fs::remove(Path("notes.txt"));
    }
}

TEST(CompressionExclusionList, TheDefaultListKeepsArchivesUncompressed) {
    struct Case {
        const char* name;
        bool caseSensitive;
        bool excluded;
    };
    // The rows cover an upper-case extension with case-insensitive and case-sensitive matching, a
    // double extension, a suffix not at the end, and a bare "zip" that "*.zip" does not match.
    const Case cases[] = {
        {"Photo.ZIP", false, true},      {"Photo.ZIP", true, false},
        {"photo.zip", true, true},       {"notes.txt", false, false},
        {"backup.tar.bz2", false, true}, {"notes.txt.gz", false, true},
        {"notes.gz.txt", false, false},  {"zip", false, false},
    };
    MyExclusionList list;
    // Patterns are separated by spaces.
    list.SetList("*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab");
    for (const Case& c : cases) {
        // The flag is changed between rows and only read by Match.
        list.m_caseSensitive = c.caseSensitive;
        EXPECT_EQ(list.Match(c.name), c.excluded) << c.name << " case " << c.caseSensitive;
    }
}

}  // namespace
