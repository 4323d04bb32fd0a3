/*
 * Runs MyObjectAes end to end on real files: encryption, decryption and automatic mode, together
 * with compression, name mangling, extension change, deletion of originals, wiping and rollback.
 * The fixture builds the engine on a RecordingStream that records each message with its level, and
 * idle callbacks too. It then sets a password, CBC, extension change, deletion of originals and an
 * exclusion list. Run stats one file and hands Process a FoundFile with its path, name and size.
 * Log joins the recorded messages up to a level, so each test can check the files on disk, the
 * success flag and the exact log text in order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "engine/format/MyAesCipher.h"
#include "engine/pipeline/MyObjectAes.h"
#include "test_support.h"

namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;

// Shared by the engine and by the cipher one test builds by hand, so both produce files under the
// same key.
const std::string kPassword = "pipeline secret";

struct PipelineFixture : ::testing::Test {
    test::TempDir dir;
    test::RecordingStream stream;
    // Declared after stream, so the stream already exists when the engine takes its address.
    MyObjectAes engine{&stream};

    PipelineFixture() {
        engine.SetPassword(kPassword, 32);
        engine.m_operationMode = CBC;
        engine.m_changeExtension = true;
        engine.m_deleteOriginal = true;
        engine.m_exclusionList.SetList("*.zip *.rar *.gz *.bz *.bz2 *.ace *.aes *.cab");
    }

    // lstat does not follow symlinks, and its size becomes the FoundFile size; a failed ASSERT
    // ends Run early.
    void Run(const std::string& name, int32_t modality) {
        const std::string path = dir / name;
        struct stat info {};
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        engine.m_modality = modality;
        // Cleared so that Log shows only this run's messages.
        stream.messages.clear();
        engine.Process(FoundFile{path, name, static_cast<uint64_t>(info.st_size)});
    }

    // The messages at or below a verbose level, joined as a log would hold them.
    std::string Log(int level = 4) const {
        std::string log;
        for (const auto& entry : stream.messages) {
            if (entry.level <= level) {
                log += entry.text;
            }
        }
        return log;
    }
};

TEST_F(PipelineFixture, EncryptAndDecryptWithAesExtension) {
    WriteFile(dir / "report.txt", "quarterly numbers");
    Run("report.txt", Encryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    // Decryption below reports 17, the length of "quarterly numbers"; encryption reports a larger
    // count.
    EXPECT_EQ(engine.GetProcessedBytes(), 1088U + 32U);
    EXPECT_FALSE(Exists(dir / "report.txt"));
    // Each step logs the source path, the result's bare name and "[OK]", and every message ends in
    // "\r\n".
    EXPECT_EQ(Log(), "Encrypt " + dir / "report.txt" + " to report.txt.aes [OK] \r\n" + "Delete " +
                         dir / "report.txt" + " [OK] \r\n");

    Run("report.txt.aes", Decryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_EQ(engine.GetProcessedBytes(), 17U);
    EXPECT_EQ(ReadFile(dir / "report.txt"), "quarterly numbers");
    EXPECT_FALSE(Exists(dir / "report.txt.aes"));
    EXPECT_EQ(Log(), "Decrypt " + dir / "report.txt.aes" + " to report.txt [OK] \r\n" + "Delete " +
                         dir / "report.txt.aes" + " [OK] \r\n");
}

TEST_F(PipelineFixture, GzipRunLogsEveryStepInOrder) {
    // 5000 equal bytes compress well, which gives the gzip stage real work.
    WriteFile(dir / "notes.txt", std::string(5000, 'n'));
    engine.m_compressionEngine = Gzip;
    engine.m_compressionLevel = 9;
    Run("notes.txt", Encryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    const std::string source = dir / "notes.txt";
    // The expected order is compress to .gz, encrypt the .gz, delete the intermediate .gz, then
    // delete the original.
    EXPECT_EQ(Log(), "Deflate " + source + " to notes.txt.gz [OK] \r\n" + "Encrypt " + source +
                         ".gz to notes.txt.gz.aes [OK] \r\n" + "Delete " + source +
                         ".gz [OK] \r\n" + "Delete " + source + " [OK] \r\n");

    engine.SetCompressionDescriptor(0);  // decryption follows the header, not the option
    Run("notes.txt.gz.aes", Decryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    // The descriptor read back from the header matches the one this gzip level 9 run stored.
    EXPECT_EQ(engine.m_decryptedDescriptor, 0x00010009U);
    // Counts the decompressed size, 5000 bytes.
    EXPECT_EQ(engine.GetProcessedBytes(), 5000U);
    EXPECT_EQ(ReadFile(source), std::string(5000, 'n'));
    EXPECT_EQ(Log(), "Decrypt " + source + ".gz.aes to notes.txt.gz [OK] \r\n" + "Inflate " +
                         source + ".gz to notes.txt [OK] \r\n" + "Delete " + source +
                         ".gz [OK] \r\n" + "Delete " + source + ".gz.aes [OK] \r\n");
}

TEST_F(PipelineFixture, ResultNames) {
    struct Case {
        bool mangling;
        bool extension;
        uint16_t compression;
        std::string expected;  // "<sha1:path>" stands for the digest of that path
    };
    // Mangling replaces the name with a digest; with the extension change the result ends in
    // ".aes", otherwise in the last extension it had (".csv", or ".gz" after compression). Bzip2
    // adds ".bz".
    const Case cases[] = {
        {false, false, Null, "data.csv"},           {false, true, Null, "data.csv.aes"},
        {true, false, Null, "<sha1:data.csv>.csv"}, {true, true, Null, "<sha1:data.csv>.aes"},
        {false, true, Bzip2, "data.csv.bz.aes"},    {true, false, Gzip, "<sha1:data.csv.gz>.gz"},
    };
    for (const Case& c : cases) {
        WriteFile(dir / "data.csv", "a,b,c\n");
        engine.m_nameMangling = c.mangling;
        engine.m_changeExtension = c.extension;
        engine.m_compressionEngine = c.compression;
        engine.m_compressionLevel = 5;
        Run("data.csv", Encryption);
        ASSERT_TRUE(engine.IsSucceeded()) << Log();
        std::string expected = c.expected;
        if (expected.starts_with("<sha1:")) {
            const size_t end = expected.find('>');
            // The digest is taken of the full path in the directory, not the bare name.
            const std::string hashed = dir / expected.substr(6, end - 6);
            expected = MyObjectAes::Mangle(hashed) + expected.substr(end + 1);
        }
        EXPECT_TRUE(Exists(dir / expected)) << expected;
        // Only the in-place case, where the result keeps the name "data.csv", leaves that name on
        // disk.
        EXPECT_EQ(Exists(dir / "data.csv"), expected == "data.csv");

        // Decryption always restores the stored name.
        Run(expected, Decryption);
        ASSERT_TRUE(engine.IsSucceeded()) << Log();
        EXPECT_EQ(ReadFile(dir / "data.csv"), "a,b,c\n") << expected;
        if (expected != "data.csv") {
            // With the extension change the encrypted file is deleted after decryption; without it
            // the test expects it to remain, so it is removed here for the next row.
            EXPECT_EQ(Exists(dir / expected), !c.extension) << expected;
            std::remove((dir / expected).c_str());
        }
    }
}

TEST_F(PipelineFixture, MangledNameIsTheUpperCaseSha1OfThePath) {
    // Mangle yields 40 upper-case hexadecimal characters.
    EXPECT_EQ(MyObjectAes::Mangle("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(MyObjectAes::Mangle(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

TEST_F(PipelineFixture, RenamedEncryptedFileRestoresItsStoredName) {
    WriteFile(dir / "letter.doc", "Dear ...");
    Run("letter.doc", Encryption);
    // The header stores the original name, so decrypting under any name restores "letter.doc" and
    // deletes the renamed file.
    ASSERT_EQ(std::rename((dir / "letter.doc.aes").c_str(), (dir / "backup.bin").c_str()), 0);
    Run("backup.bin", Decryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_EQ(ReadFile(dir / "letter.doc"), "Dear ...");
    EXPECT_FALSE(Exists(dir / "backup.bin"));
}

TEST_F(PipelineFixture, AutomaticDecidesPerFileAndKeepsTheCompressionOption) {
    WriteFile(dir / "old.txt", std::string(3000, 'o'));
    engine.m_compressionEngine = Gzip;
    engine.m_compressionLevel = 1;
    Run("old.txt", Encryption);
    // Changed after encrypting, to check that decryption follows the header and leaves the option
    // alone.
    engine.m_compressionEngine = Bzip2;
    engine.m_compressionLevel = 9;

    Run("old.txt.gz.aes", Automatic);  // readable under our key: decrypted
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_EQ(ReadFile(dir / "old.txt"), std::string(3000, 'o'));

    WriteFile(dir / "new.txt", std::string(3000, 'w'));
    Run("new.txt", Automatic);  // plain: encrypted with the option, not the header's gzip
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_TRUE(Exists(dir / "new.txt.bz.aes"));
    // Decrypting a gzip file did not overwrite the Bzip2 option.
    EXPECT_EQ(engine.m_compressionEngine, Bzip2);

    // Under another password, a file named and sized as ours is refused as
    // one that does not open; under another name it is encrypted again.
    engine.SetPassword("another", 32);
    const std::string encrypted = ReadFile(dir / "new.txt.bz.aes");
    Run("new.txt.bz.aes", Automatic);
    EXPECT_FALSE(engine.IsSucceeded());
    // At level 2 only the error shows: code -20, and the file is left exactly as it was.
    EXPECT_EQ(Log(2), "\r\n>>> ERROR(-20): Unable to decrypt " + dir / "new.txt.bz.aes" +
                          " (Not Quillvane file or wrong password?)\r\n");
    EXPECT_EQ(ReadFile(dir / "new.txt.bz.aes"), encrypted);
    // A name that no longer ends as ours makes Automatic encrypt the file again, giving
    // "new.bin.bz.aes".
    ASSERT_EQ(rename((dir / "new.txt.bz.aes").c_str(), (dir / "new.bin").c_str()), 0);
    Run("new.bin", Automatic);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_TRUE(Exists(dir / "new.bin.bz.aes"));
}

// Encryption succeeds, but deleting the read-only original fails with -4, so the rollback removes
// the new result and the original stays.
TEST_F(PipelineFixture, DeleteOriginalRollbackForReadOnlyOriginal) {
    WriteFile(dir / "keep.txt", "read only");
    chmod((dir / "keep.txt").c_str(), 0444);
    Run("keep.txt", Encryption);
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_EQ(ReadFile(dir / "keep.txt"), "read only");
    EXPECT_FALSE(Exists(dir / "keep.txt.aes"));
    const std::string original = dir / "keep.txt";
    const std::string result = dir / "keep.txt.aes";
    // The unfinished "Delete" line is padded and followed by the error, and the rollback step is
    // logged with a "[Rollback]" prefix.
    EXPECT_EQ(Log(), "Encrypt " + original + " to keep.txt.aes [OK] \r\n" + "Delete " + original +
                         "      \r\n>>> ERROR(-4): Unable to delete " + original +
                         " (Read only file?)\r\n" + "[Rollback] " + "Delete " + result +
                         " [OK] \r\n");

    engine.m_forceNormalAttribute = true;  // -a: the same file goes through
    Run("keep.txt", Encryption);
    EXPECT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_FALSE(Exists(dir / "keep.txt"));
}

TEST_F(PipelineFixture, OriginalDamagedByAnInterruptedWipeKeepsTheEncryptedResult) {
    const std::string content(300000, 'w');
    WriteFile(dir / "big.bin", content);
    engine.m_wiping = true;
    engine.m_wipingPasses = 1;
    size_t idleAtWipeStart = 0;
    // Receives the running idle-call count; once a wipe message has been logged, the second
    // matching idle throws a user break, so exactly one block of the original is overwritten.
    stream.onIdle = [&](size_t calls) {
        // The first wipe Idle belongs to the original: let one block through.
        if (stream.idles.back().first == 400 && stream.Text().find("Wipe") != std::string::npos) {
            if (idleAtWipeStart == 0) {
                idleAtWipeStart = calls;
            } else if (calls == idleAtWipeStart + 1) {
                throw ErrorHandler(kUserBreak, "Break by user.");
            }
        }
    };
    // The user break must leave Process as an exception; reaching FAIL means it was swallowed.
    try {
        Run("big.bin", Encryption);
        FAIL() << "the user break must leave Process";
    } catch (const ErrorHandler& error) {
        EXPECT_EQ(error.m_code, kUserBreak);
    }
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_NE(ReadFile(dir / "big.bin"), content);  // partly overwritten
    ASSERT_TRUE(Exists(dir / "big.bin.aes"));
    // Since the original is already damaged, the log must report that the encrypted result was
    // kept.
    EXPECT_NE(Log().find("Kept " + dir / "big.bin.aes"), std::string::npos) << Log();

    stream.onIdle = nullptr;
    // Removes the damaged original so that decryption can write "big.bin" again.
    std::remove((dir / "big.bin").c_str());
    Run("big.bin.aes", Decryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_EQ(ReadFile(dir / "big.bin"), content);
}

TEST_F(PipelineFixture, InPlaceDecryptionKeepsDataWhenDecompressionFails) {
    // An encrypted file that says gzip but holds no gzip data, named as stored.
    WriteFile(dir / "broken.gz", "this is not gzip data");
    {
        MyFile source(dir / "broken.gz", OpenMode::Read);
        MyFile destination(dir / "enc", OpenMode::Write);
        MyAesCipher cipher(CBC, nullptr);
        cipher.SetKey(kPassword, 32);
        // 21 is the length of "this is not gzip data"; the descriptor claims compression the bytes
        // do not hold.
        cipher.Encrypt(source, destination, 0x00010005U, 21);
    }
    // Puts the encrypted bytes under the stored name, so decryption runs in place.
    ASSERT_EQ(std::rename((dir / "enc").c_str(), (dir / "broken.gz").c_str()), 0);
    Run("broken.gz", Decryption);
    EXPECT_FALSE(engine.IsSucceeded());
    // Decompression fails with -41, and the file keeps the decrypted bytes.
    EXPECT_NE(Log().find(">>> ERROR(-41)"), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(dir / "broken.gz"), "this is not gzip data");
}

TEST_F(PipelineFixture, UsersOwnTemporaryNameIsProcessedNotRemoved) {
    WriteFile(dir / "~aes.tmp", "the user's own file");
    engine.m_changeExtension = false;
    // The user's own "~aes.tmp" forces the in-place temporary to "~aes.tmp.1", which is gone once
    // the run ends.
    Run("~aes.tmp", Encryption);  // in place, through ~aes.tmp.1
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_FALSE(Exists(dir / "~aes.tmp.1"));
    Run("~aes.tmp", Decryption);
    ASSERT_TRUE(engine.IsSucceeded()) << Log();
    EXPECT_EQ(ReadFile(dir / "~aes.tmp"), "the user's own file");
}

TEST_F(PipelineFixture, FailedEncryptStepLeavesNoTemporaryFile) {
    WriteFile(dir / "twice.txt", "x");
    engine.m_changeExtension = false;
    Run("twice.txt", Encryption);
    const std::string once = ReadFile(dir / "twice.txt");
    Run("twice.txt", Encryption);
    // Encrypting an already encrypted file is refused with -25, no temporary file is left behind,
    // and the file keeps its first encrypted content.
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_EQ(ReadFile(dir / "twice.txt"), once);
    EXPECT_FALSE(Exists(dir / "~aes.tmp"));
    EXPECT_EQ(Log(2), "    \r\n>>> ERROR(-25): Unable to encrypt " + dir / "twice.txt" +
                          " (Already encrypted.)\r\n");

    engine.m_compressionEngine = Gzip;  // refused by the compression step instead
    engine.m_compressionLevel = 5;
    Run("twice.txt", Encryption);
    // With compression on, the compression step detects the encryption first, with its own
    // message, and leaves no ".gz" behind.
    EXPECT_EQ(Log(2), "\r\n>>> ERROR(-25): " + dir / "twice.txt" + "is already encrypted.\r\n");
    EXPECT_FALSE(Exists(dir / "twice.txt.gz"));
}

TEST_F(PipelineFixture, ReadOnlyFileIsNotReplacedInPlace) {
    WriteFile(dir / "ro.txt", "protected");
    chmod((dir / "ro.txt").c_str(), 0444);
    engine.m_changeExtension = false;
    // In-place replacement of a read-only file fails at the move with -12; the original is kept
    // and the temporary file is removed.
    Run("ro.txt", Encryption);
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_NE(
        Log().find(">>> ERROR(-12): Unable to move '" + dir / "~aes.tmp' to '" + dir / "ro.txt'"),
        std::string::npos)
        << Log();
    EXPECT_EQ(ReadFile(dir / "ro.txt"), "protected");
    EXPECT_FALSE(Exists(dir / "~aes.tmp"));
}

TEST_F(PipelineFixture, ResultKeepsTheSourcesPermissions) {
    WriteFile(dir / "shared.txt", "group may read");
    chmod((dir / "shared.txt").c_str(), 0640);
    // The result takes the source's mode, 0640, and decryption likewise takes the encrypted file's
    // mode, 0600.
    Run("shared.txt", Encryption);
    struct stat info {};
    ASSERT_EQ(stat((dir / "shared.txt.aes").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);
    chmod((dir / "shared.txt.aes").c_str(), 0600);  // tightened while encrypted
    Run("shared.txt.aes", Decryption);
    ASSERT_EQ(stat((dir / "shared.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
}

TEST_F(PipelineFixture, UnknownFilterAndUnknownModality) {
    WriteFile(dir / "f.txt", "x");
    // Compression engine 7 is refused with -35 as an unknown filter.
    engine.m_compressionEngine = 7;
    Run("f.txt", Encryption);
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_EQ(Log(2), "\r\n>>> ERROR(-35): " + dir / "f.txt" +
                          " was processed using an unknown filter.\r\n");

    // Modality 5 is neither mode: nothing is processed, logged or changed.
    Run("f.txt", 5);  // neither encrypted nor decrypted, and nothing said
    EXPECT_FALSE(engine.IsSucceeded());
    EXPECT_EQ(engine.GetProcessedBytes(), 0U);
    EXPECT_TRUE(stream.messages.empty());
    EXPECT_EQ(ReadFile(dir / "f.txt"), "x");
}

}  // namespace
