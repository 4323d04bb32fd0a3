#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "engine/pipeline/MyObjectAes.h"
#include "engine/run/BatchRun.h"
#include "engine/search/MyFinder.h"
#include "test_support.h"

namespace {

// A front that searches one folder, encrypts with a fixed password and
// records which stages it saw.
class RecordingFront : public BatchFront {
  public:
    explicit RecordingFront(std::string folder) : m_folder(std::move(folder)) {}

    MyStream& Stream() override { return stream; }
    void LogFailed(const ErrorHandler& error) override {
        stages.push_back("log failed " + error.m_message);
    }
    void LogMoved(const ErrorHandler& error, const std::string& to) override {
        stages.push_back("log moved to " + to + " after " + error.m_message);
    }
    void AttachLog(MyFile& log) override {
        stages.push_back(log.IsOpen() ? "log attached" : "no log");
    }
    void WriteLog(const std::string& /*text*/) override {}
    void Search(MyFinder& finder) override {
        stages.push_back("search");
        if (patterns.empty()) {
            finder.Search(m_folder);
        }
        for (const std::string& pattern : patterns) {
            finder.Search(pattern);
        }
        if (failSearchAfter) {
            throw ErrorHandler(kWriteFailed, "list full");
        }
    }
    void SearchStopped(const ErrorHandler& error) override {
        stages.push_back("search stopped " + error.m_message);
    }
    void NothingFound(const UnmatchedPattern& unmatched) override {
        stages.push_back("nothing found: " + UnmatchedText(unmatched));
    }
    void Counted(uint32_t files, uint64_t bytes, float /*seconds*/) override {
        stages.push_back("counted " + std::to_string(files) + " " + std::to_string(bytes));
    }
    void Configure(MyObjectAes& engine) override {
        stages.push_back("configure");
        engine.m_modality = Encryption;
        engine.SetPassword("batch password", 32);
        engine.m_changeExtension = true;
        engine.m_compressionEngine = compression;
        engine.m_compressionLevel = 1;
    }
    void ProcessingStarts() override { stages.push_back("processing"); }
    void Stopped(const ErrorHandler& error) override {
        stages.push_back("stopped " + error.m_message);
    }
    void ListRemoved() override { stages.push_back("list removed"); }
    void Finished(const BatchResult& result) override {
        stages.push_back("finished");
        finished = result;
    }

    test::RecordingStream stream;
    std::vector<std::string> stages;
    BatchResult finished;
    bool failSearchAfter = false;
    std::vector<std::string> patterns;  // searched instead of the folder when given
    uint16_t compression = Null;

  private:
    std::string m_folder;
};

// Every step shown belongs to the step whose line was shown last, nothing
// but its announced start between them: its total is the size of the file
// the step reads (sizes: of some files in folder, by name).
void ExpectStepsOfShownFiles(const test::RecordingStream& stream, const std::string& folder,
                             const std::map<std::string, size_t>& sizes) {
    for (const test::RecordingStream::Step& step : stream.steps) {
        size_t line = step.afterEvents;
        while (line > 0 && stream.events[line - 1].rfind("P0 ", 0) == 0) {
            --line;
        }
        ASSERT_GT(line, 0u);
        const std::string shown = stream.events[line - 1];
        const size_t to = shown.find(" to ");
        const bool stepLine =
            (shown.rfind("M3 Encrypt ", 0) == 0 || shown.rfind("M3 Deflate ", 0) == 0) &&
            to != std::string::npos;
        ASSERT_TRUE(stepLine) << shown;
        const std::string path = shown.substr(11, to - 11);
        const auto it = sizes.find(path.substr(folder.size()));
        if (it != sizes.end()) {
            EXPECT_EQ(step.total, it->second) << path;
        }
        EXPECT_LE(step.done, step.total) << path;
    }
}

class BatchRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* previous = std::getenv("TMP");
        m_savedTmp = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
        setenv("TMP", m_tmp.Path().c_str(), 1);
        test::WriteFile(m_data / "a.txt", "first file");
        test::WriteFile(m_data / "b.txt", "the second file");
        m_settings.logging = false;
    }
    void TearDown() override {
        m_savedTmp ? setenv("TMP", m_savedTmp->c_str(), 1) : unsetenv("TMP");
    }

    test::TempDir m_data;
    test::TempDir m_tmp;  // where the file list lives
    std::optional<std::string> m_savedTmp;
    BatchSettings m_settings;
};

TEST_F(BatchRunTest, StagesInOrderAndTheTotals) {
    RecordingFront front(m_data.Path());
    const BatchResult result = RunBatch(m_settings, front);
    EXPECT_EQ(front.stages,
              (std::vector<std::string>{"no log", "search", "counted 2 25", "configure",
                                        "processing", "list removed", "finished"}));
    EXPECT_EQ(result.totals.processedFiles, 2u);
    EXPECT_EQ(result.totals.failedFiles, 0u);
    EXPECT_EQ(result.totals.foundBytes, 25u);
    EXPECT_FALSE(result.userBreak);
    EXPECT_EQ(m_data.Names(), (std::vector<std::string>{"a.txt.aes", "b.txt.aes"}));
    EXPECT_EQ(m_tmp.Names(), std::vector<std::string>{});  // the file list is gone
}

// What the search did not find is for the front to show; a named file or
// folder that is not there is a failure, a pattern that matches nothing is not.
TEST_F(BatchRunTest, PatternsThatBringNoFile) {
    ASSERT_EQ(symlink("a.txt", (m_data / "link").c_str()), 0);
    RecordingFront front(m_data.Path());
    front.patterns = {m_data / "*.txt", m_data / "*.none", m_data / "missing.txt", m_data / "link",
                      m_data / "a.txt"};
    m_settings.recursive = true;
    const BatchResult result = RunBatch(m_settings, front);

    EXPECT_EQ(result.totals.processedFiles, 2u);
    EXPECT_EQ(result.totals.failedFiles, 1u);
    using Why = UnmatchedPattern::Why;
    ASSERT_EQ(result.unmatched.size(), 3u);
    EXPECT_EQ(result.unmatched[0].why, Why::NothingMatches);
    EXPECT_EQ(result.unmatched[0].pattern, m_data / "*.none");
    EXPECT_EQ(result.unmatched[1].why, Why::NoSuchPath);
    EXPECT_EQ(result.unmatched[2].why, Why::NotAFile);
    // The file named a second time was found, once.
    const std::vector<std::string> expected = {
        "nothing found: no file matches '*.none' in " + m_data.Path() + " (nor below it)",
        "nothing found: " + m_data / "link" + " is not a regular file; it is skipped"};
    std::vector<std::string> shown;
    for (const std::string& stage : front.stages) {
        if (stage.starts_with("nothing found")) {
            shown.push_back(stage);
        }
    }
    EXPECT_EQ(shown, expected);
    EXPECT_NE(front.stream.Text().find(">>> ERROR(-45): Unable to find " + m_data / "missing.txt" +
                                       " (No such file or directory)\r\n"),
              std::string::npos)
        << front.stream.Text();
}

// A break while searching stops the run before any file is touched.
TEST_F(BatchRunTest, BreakDuringTheSearchProcessesNothing) {
    RecordingFront front(m_data.Path());
    front.stream.onIdle = [](size_t) { throw ErrorHandler(kUserBreak, "Break by user."); };
    const BatchResult result = RunBatch(m_settings, front);
    EXPECT_EQ(front.stages,
              (std::vector<std::string>{"no log", "search", "stopped Break by user.", "counted 0 0",
                                        "configure", "processing", "list removed", "finished"}));
    EXPECT_TRUE(result.userBreak);
    EXPECT_EQ(result.totals.processedFiles, 0u);
    EXPECT_EQ(result.totals.failedFiles, 1u);
    EXPECT_EQ(result.failedInProcessing, 0u);
    EXPECT_NE(front.stream.Text().find("\r\n>>> ERROR(-28): Break by user.\r\n"),
              std::string::npos);
    EXPECT_EQ(m_data.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(m_tmp.Names(), std::vector<std::string>{});
}

// Any other error of the search keeps what was found and counts one failure
// for what was left out.
TEST_F(BatchRunTest, ASearchThatFailsProcessesWhatWasFound) {
    RecordingFront front(m_data.Path());
    front.failSearchAfter = true;
    const BatchResult result = RunBatch(m_settings, front);
    EXPECT_EQ(front.stages[2], "search stopped list full");
    EXPECT_FALSE(result.userBreak);
    EXPECT_EQ(result.totals.processedFiles, 2u);
    EXPECT_EQ(result.totals.failedFiles, 1u);
}

// A break during processing rolls the file back and counts as one failure.
TEST_F(BatchRunTest, BreakDuringProcessingCountsOnce) {
    RecordingFront front(m_data.Path());
    front.stream.onIdle = [&front](size_t) {
        if (std::find(front.stages.begin(), front.stages.end(), "processing") !=
            front.stages.end()) {
            throw ErrorHandler(kUserBreak, "Break by user.");
        }
    };
    const BatchResult result = RunBatch(m_settings, front);
    EXPECT_TRUE(result.userBreak);
    EXPECT_EQ(result.failedInProcessing, 0u);
    EXPECT_EQ(result.totals.failedFiles, 1u);
    EXPECT_EQ(front.stages[5], "stopped Break by user.");
    EXPECT_EQ(m_data.Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// Several files in flight, several large ones among them side by side,
// change nothing a front sees: the same messages and progress steps in the
// same order, from the batch's own thread, the same totals and the same
// files, failing files and names that meet included; the step of a file is
// shown only while its line is. With and without compression, whose
// intermediates take names of their own until their turn.
TEST_F(BatchRunTest, FilesInFlightShowWhatOneAtATimeShows) {
    struct Outcome {
        std::vector<std::string> events;
        report::RunTotals totals;
        std::vector<std::string> names;
    };
    // Files of more than a chunk, each of its own size.
    const std::map<std::string, size_t> large{{"long.bin", (4u << 20) + 100},
                                              {"long2.bin", (5u << 20) + 3},
                                              {"ro-long.bin", (4u << 20) + 7},
                                              {"x-long.bin", (6u << 20) + 1},
                                              {"taken.bin", (4u << 20) + 50}};
    const auto runWith = [&](unsigned width, unsigned chains, uint16_t compression) {
        for (const std::string& name : m_data.Names()) {
            chmod((m_data / name).c_str(), 0600);
            std::remove((m_data / name).c_str());
        }
        for (int i = 0; i < 40; ++i) {
            test::WriteFile(m_data / ("f" + std::to_string(i) + ".txt"),
                            std::string(static_cast<size_t>(i * 131 % 5000), 'a' + i % 26));
        }
        test::WriteFile(m_data / "x.txt", "x, whose result name is taken");
        test::WriteFile(m_data / "x.txt.aes", "the user's own file");
        test::WriteFile(m_data / "ro.txt", "a read-only original");
        chmod((m_data / "ro.txt").c_str(), 0444);
        for (const auto& [name, size] : large) {
            test::WriteFile(m_data / name, std::string(size, name[0]));
        }
        chmod((m_data / "ro-long.bin").c_str(), 0444);  // its result is rolled back
        test::WriteFile(m_data / "x-long.bin.aes", "the user's own file");
        test::WriteFile(m_data / "taken.bin.gz", "the user's own file of the intermediate's name");
        RecordingFront front(m_data.Path());
        front.compression = compression;
        m_settings.filesInFlight = width;
        m_settings.cipherChains = chains;
        const BatchResult result = RunBatch(m_settings, front);
        EXPECT_EQ(front.stream.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        ExpectStepsOfShownFiles(front.stream, m_data.Path(), large);
        // Each run's file list takes the next number.
        std::vector<std::string> events;
        for (const std::string& event : front.stream.events) {
            events.push_back(std::regex_replace(event, std::regex("~files\\.tmp\\d+"), "LIST"));
        }
        return Outcome{events, result.totals, m_data.Names()};
    };
    for (const uint16_t compression : {Null, Gzip}) {
        SCOPED_TRACE(compression == Null ? "no compression" : "gzip");
        const Outcome serial = runWith(1, 1, compression);
        // ro.txt and ro-long.bin; x.txt and x-long.bin too when listed first.
        EXPECT_GE(serial.totals.failedFiles, 2u);
        for (const unsigned chains : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(chains) + " chains");
            const Outcome flight = runWith(8, chains, compression);
            EXPECT_EQ(flight.events, serial.events);
            EXPECT_EQ(flight.totals.processedFiles, serial.totals.processedFiles);
            EXPECT_EQ(flight.totals.processedBytes, serial.totals.processedBytes);
            EXPECT_EQ(flight.totals.failedFiles, serial.totals.failedFiles);
            EXPECT_EQ(flight.names, serial.names);
        }
    }
    EXPECT_EQ(m_tmp.Names(), std::vector<std::string>{});
}

// The bytes this process has read so far, cache hits included.
uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// A break while several large files are encrypted side by side stops each of
// them at its next chunk, rolls every one back, and ends the run as a break
// in a serial run does: counted once, shown once.
TEST_F(BatchRunTest, BreakStopsEveryChainWithinAChunkAndRollsEachBack) {
    constexpr unsigned kChains = 3;
    constexpr off_t kLarge = off_t{512} << 20;  // holes: read as zeroes without the disk
    std::remove((m_data / "a.txt").c_str());
    std::remove((m_data / "b.txt").c_str());
    std::set<std::string> large;
    for (unsigned number = 0; number < kChains; ++number) {
        const std::string name = "large" + std::to_string(number) + ".bin";
        test::WriteFile(m_data / name, "");
        ASSERT_EQ(truncate((m_data / name).c_str(), kLarge), 0);
        large.insert(name);
    }
    RecordingFront front(m_data.Path());
    uint64_t readAtBreak = 0;
    front.stream.onIdle = [&](size_t) {
        const std::vector<std::string> names = m_data.Names();
        // Each large file's temporary is there: each one is in its chain.
        const auto temporaries = std::count_if(
            names.begin(), names.end(), [&](const auto& name) { return large.count(name) == 0; });
        if (readAtBreak == 0 && temporaries == kChains) {
            readAtBreak = BytesReadByProcess();
            throw ErrorHandler(kUserBreak, "Break by user.");
        }
    };
    m_settings.filesInFlight = 8;
    m_settings.cipherChains = kChains;
    const BatchResult result = RunBatch(m_settings, front);
    ASSERT_NE(readAtBreak, 0u) << "the large files were never in flight together";
    // Run on, the chains would read at least the rest of each file's second
    // half (its checksum pass reads both halves at once): 768 MiB. Stopped,
    // each reads on until its threads' next chunk: a few chunks, more on a
    // busy machine (108 MiB under ThreadSanitizer beside other builds).
    EXPECT_LT(BytesReadByProcess() - readAtBreak, uint64_t{256} << 20);
    EXPECT_TRUE(result.userBreak);
    EXPECT_EQ(result.totals.failedFiles, 1u);
    const std::string text = front.stream.Text();
    const std::string shown = ">>> ERROR(-28): Break by user.";
    EXPECT_NE(text.find(shown), std::string::npos);
    EXPECT_EQ(text.find(shown), text.rfind(shown));
    EXPECT_EQ(result.totals.processedFiles, 0u);
    EXPECT_EQ(m_data.Names(), std::vector<std::string>(large.begin(), large.end()));
    for (const std::string& name : large) {
        struct stat info {};
        ASSERT_EQ(stat((m_data / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_size, kLarge) << name;
    }
    EXPECT_EQ(m_tmp.Names(), std::vector<std::string>{});
}

// One cipher chain per core unless the settings say otherwise, never more
// than files in flight.
TEST(ChainsInFlightTest, OnePerCoreNeverMoreThanFilesInFlight) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    BatchSettings settings;
    EXPECT_EQ(ChainsInFlight(settings, 48), std::min(cores, 48u));
    EXPECT_EQ(ChainsInFlight(settings, 1), 1u);
    settings.cipherChains = 1;
    EXPECT_EQ(ChainsInFlight(settings, 48), 1u);
    settings.cipherChains = 5;
    EXPECT_EQ(ChainsInFlight(settings, 3), 3u);
    EXPECT_EQ(ChainsInFlight(settings, 48), 5u);
}

}  // namespace
