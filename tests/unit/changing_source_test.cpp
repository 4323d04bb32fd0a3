// Sources that change under the run's feet, or that the run may not change:
// whatever happens, no data is lost and no file of the run's own is left.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/pipeline/MyObjectAes.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs a hook once, when a file's encryption or decryption has just finished
// and its result is in place: the moment before the source is deleted.
class HookStream : public test::RecordingStream {
  public:
    void Progress(uint32_t delta, int32_t errorCount, int level) override {
        RecordingStream::Progress(delta, errorCount, level);
        if (delta == 1 && afterStep) {
            const auto hook = std::move(afterStep);
            afterStep = nullptr;
            hook();
        }
    }
    std::function<void()> afterStep;
};

class ChangingSourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_engine.SetPassword("changing", 32);
        m_engine.m_changeExtension = true;
        m_engine.m_deleteOriginal = true;
        m_engine.SetCompressionDescriptor(0);
    }

    void Run(const std::string& name, int32_t modality) {
        m_engine.m_modality = modality;
        const std::string path = m_dir / name;
        m_engine.Process(FoundFile{path, name, fs::file_size(path)});
    }

    // The error line the engine logged for the failed file.
    std::string ErrorLine() const {
        const std::string text = m_stream.Text();
        const size_t start = text.find(">>> ERROR(");
        return start == std::string::npos ? "" : text.substr(start, text.find('\r', start) - start);
    }

    test::TempDir m_dir;
    HookStream m_stream;
    MyObjectAes m_engine{&m_stream};
    const std::string m_data = std::string(5000, 'd') + "end";
};

TEST_F(ChangingSourceTest, AnOriginalThatChangedAfterItWasReadIsKept) {
    const struct {
        const char* name;
        uint32_t descriptor;
        std::function<void(const std::string&)> change;
        const char* expected;  // the original's content afterwards
    } cases[] = {
        {"grown", 0,
         [](const std::string& p) { test::WriteFile(p, std::string(5000, 'd') + "end+"); }, "+"},
        {"grown after gzip", 1u << 16 | 5,
         [](const std::string& p) { test::WriteFile(p, std::string(5000, 'd') + "end+"); }, "+"},
        {"grown after bzip2", 2u << 16 | 5,
         [](const std::string& p) { test::WriteFile(p, std::string(5000, 'd') + "end+"); }, "+"},
        // An editor that saves through a new file and a rename: same size, new file.
        {"replaced", 0,
         [](const std::string& p) {
             test::WriteFile(p + ".new", std::string(5000, 'd') + "END");
             fs::rename(p + ".new", p);
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(m_dir / "notes.txt", m_data);
        m_engine.SetCompressionDescriptor(c.descriptor);
        m_stream.messages.clear();
        m_stream.afterStep = [&] { c.change(m_dir / "notes.txt"); };
        Run("notes.txt", Encryption);
        EXPECT_FALSE(m_engine.IsSucceeded());
        EXPECT_EQ(ErrorLine(), ">>> ERROR(-24): " + m_dir / "notes.txt" +
                                   " changed while it was being encrypted; it is not deleted.");
        // The newer data stays; the encrypted copy of the older one is rolled back.
        const std::string now = test::ReadFile(m_dir / "notes.txt");
        EXPECT_TRUE(now.ends_with(c.expected)) << now.substr(now.size() - 4);
        EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});
        fs::remove(m_dir / "notes.txt");
    }
}

TEST_F(ChangingSourceTest, AnOriginalThatVanishedLeavesItsEncryptedCopy) {
    test::WriteFile(m_dir / "notes.txt", m_data);
    m_stream.afterStep = [&] { fs::remove(m_dir / "notes.txt"); };
    Run("notes.txt", Encryption);
    EXPECT_FALSE(m_engine.IsSucceeded());
    EXPECT_EQ(ErrorLine(), ">>> ERROR(-24): " + m_dir / "notes.txt" +
                               " was removed while it was being encrypted; it is not deleted.");
    ASSERT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt.aes"});
    // The encrypted copy is the data's only home now.
    Run("notes.txt.aes", Decryption);
    EXPECT_TRUE(m_engine.IsSucceeded());
    EXPECT_EQ(test::ReadFile(m_dir / "notes.txt"), m_data);
}

TEST_F(ChangingSourceTest, AnEncryptedFileThatChangedIsNotDeletedAfterDecryption) {
    test::WriteFile(m_dir / "notes.txt", m_data);
    Run("notes.txt", Encryption);
    ASSERT_TRUE(m_engine.IsSucceeded());
    m_stream.messages.clear();
    m_stream.afterStep = [&] {
        test::WriteFile(m_dir / "notes.txt.aes", test::ReadFile(m_dir / "notes.txt.aes") + "x");
    };
    Run("notes.txt.aes", Decryption);
    EXPECT_FALSE(m_engine.IsSucceeded());
    EXPECT_EQ(ErrorLine(), ">>> ERROR(-24): " + m_dir / "notes.txt.aes" +
                               " changed while it was being decrypted; it is not deleted.");
    EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"notes.txt", "notes.txt.aes"}));
    EXPECT_EQ(test::ReadFile(m_dir / "notes.txt"), m_data);
}

// A compressed intermediate, or a decrypted one, takes its source's access:
// read-only from a read-only source. It is the run's own and must still go.
TEST_F(ChangingSourceTest, IntermediatesOfReadOnlyFilesAreRemoved) {
    for (const uint32_t descriptor : {1u << 16 | 5, 2u << 16 | 5}) {
        SCOPED_TRACE(descriptor >> 16);
        test::WriteFile(m_dir / "notes.txt", m_data);
        chmod((m_dir / "notes.txt").c_str(), 0444);
        m_engine.SetCompressionDescriptor(descriptor);
        const std::string suffix = descriptor >> 16 == 1 ? ".gz.aes" : ".bz.aes";

        // Deleting the read-only original fails and is rolled back; nothing else stays.
        Run("notes.txt", Encryption);
        EXPECT_FALSE(m_engine.IsSucceeded());
        EXPECT_NE(ErrorLine().find("ERROR(-4): Unable to delete " + m_dir / "notes.txt"),
                  std::string::npos)
            << ErrorLine();
        EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"notes.txt"});

        m_engine.m_deleteOriginal = false;
        Run("notes.txt", Encryption);
        EXPECT_TRUE(m_engine.IsSucceeded()) << m_stream.Text();
        EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"notes.txt", "notes.txt" + suffix}));

        // Decrypting the read-only result leaves no decrypted intermediate either.
        fs::remove(m_dir / "notes.txt");
        m_engine.m_deleteOriginal = true;
        m_engine.m_changeExtension = false;  // the encrypted file stays
        m_stream.messages.clear();
        Run("notes.txt" + suffix, Decryption);
        EXPECT_TRUE(m_engine.IsSucceeded()) << m_stream.Text();
        EXPECT_EQ(m_dir.Names(), (std::vector<std::string>{"notes.txt", "notes.txt" + suffix}));
        EXPECT_EQ(test::ReadFile(m_dir / "notes.txt"), m_data);
        chmod((m_dir / ("notes.txt" + suffix)).c_str(), 0644);
        chmod((m_dir / "notes.txt").c_str(), 0644);
        fs::remove(m_dir / ("notes.txt" + suffix));
        fs::remove(m_dir / "notes.txt");
        m_engine.m_changeExtension = true;
    }
}

}  // namespace
