#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
        finder.Search(m_folder);
        if (failSearchAfter) {
            throw ErrorHandler(kWriteFailed, "list full");
        }
    }
    void SearchStopped(const ErrorHandler& error) override {
        stages.push_back("search stopped " + error.m_message);
    }
    void Counted(uint32_t files, uint64_t bytes, float /*seconds*/) override {
        stages.push_back("counted " + std::to_string(files) + " " + std::to_string(bytes));
    }
    void Configure(MyObjectAes& engine) override {
        stages.push_back("configure");
        engine.m_modality = Encryption;
        engine.SetPassword("batch password", 32);
        engine.m_changeExtension = true;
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

  private:
    std::string m_folder;
};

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

// Several files in flight change nothing a front sees: the same messages and
// progress steps in the same order, from the batch's own thread, the same
// totals and the same files, failing files and names that meet included.
TEST_F(BatchRunTest, FilesInFlightShowWhatOneAtATimeShows) {
    struct Outcome {
        std::vector<std::string> events;
        report::RunTotals totals;
        std::vector<std::string> names;
    };
    const auto runWith = [&](unsigned width) {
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
        test::WriteFile(m_data / "long.bin", std::string((4u << 20) + 100, 'L'));
        RecordingFront front(m_data.Path());
        m_settings.filesInFlight = width;
        const BatchResult result = RunBatch(m_settings, front);
        EXPECT_EQ(front.stream.threads, std::set<std::thread::id>{std::this_thread::get_id()});
        // Each run's file list takes the next number.
        std::vector<std::string> events;
        for (const std::string& event : front.stream.events) {
            events.push_back(std::regex_replace(event, std::regex("~files\\.tmp\\d+"), "LIST"));
        }
        return Outcome{events, result.totals, m_data.Names()};
    };
    const Outcome serial = runWith(1);
    const Outcome flight = runWith(8);
    EXPECT_GE(serial.totals.failedFiles, 1u);  // ro.txt; x.txt too when listed first
    EXPECT_EQ(flight.events, serial.events);
    EXPECT_EQ(flight.totals.processedFiles, serial.totals.processedFiles);
    EXPECT_EQ(flight.totals.processedBytes, serial.totals.processedBytes);
    EXPECT_EQ(flight.totals.failedFiles, serial.totals.failedFiles);
    EXPECT_EQ(flight.names, serial.names);
    EXPECT_EQ(m_tmp.Names(), std::vector<std::string>{});
}

}  // namespace
