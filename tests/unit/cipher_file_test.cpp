// Encrypt, Decrypt and ReadHeader on whole files: recognition, refusals,
// integrity and the source that changes while it is encrypted.

#include <fcntl.h>
#include <unistd.h>

#include "cipher_test_support.h"
#include "engine/format/HeaderSearch.h"

namespace {

using namespace cipher_test;

class CipherFileTest : public ::testing::Test {
  protected:
    // Each test starts from the same 100 random bytes (seed 1) in data.txt, so sizes are fixed:
    // padding always adds 1 to 16 bytes, giving 100 → 112 body bytes after the 1088-byte header,
    // 1200 in all.
    void SetUp() override {
        data = RandomBytes(100, 1);
        WriteFile(dir.Path("data.txt"), data);
    }
    // Keys a fresh cipher with the given Key and returns ReadHeader's format code. When out is
    // given, only the parsed header is copied into it, so callers can inspect what the lookup
    // read.
    int32_t ReadHeaderOf(const std::string& path, const Key& key, MyAesCipher* out = nullptr) {
        MyFile in(path, OpenMode::Read);
        MyAesCipher cipher(key.mode, nullptr);
        cipher.SetKey(key.password, key.keyLength);
        const int32_t result = cipher.ReadHeader(in);
        if (out != nullptr) {
            out->m_header = cipher.m_header;
        }
        return result;
    }

    ScratchDir dir;
    Bytes data;
};

TEST_F(CipherFileTest, DecryptRestoresDataAndTakesStoredNameInMemoryOnly) {
    ASSERT_EQ(EncryptFile(dir.Path("data.txt"), dir.Path("data.txt.aes")), 1088u + 112u);
    // The encrypted file's own name no longer matches anything, so the name checked below can only
    // come from the name stored in the header.
    std::filesystem::rename(dir.Path("data.txt.aes"), dir.Path("renamed.bin"));
    std::filesystem::create_directory(dir.Path("out"));

    MyFile in(dir.Path("renamed.bin"), OpenMode::Read);
    MyFile out(dir.Path("out/~aes.tmp"), OpenMode::Write);
    MyAesCipher cipher(CBC, nullptr);
    cipher.SetKey("secret", 16);
    // Decrypt returns the size of the recovered data (100), not the 1200 bytes it read.
    EXPECT_EQ(cipher.Decrypt(in, out), 100u);
    // The stored name replaces out's name and path in the MyFile object only. The bytes stay in
    // ~aes.tmp, and no file named data.txt is created, as the last two checks confirm.
    EXPECT_EQ(out.m_name, "data.txt");
    EXPECT_EQ(out.m_path, dir.Path("out/data.txt"));
    EXPECT_EQ(cipher.m_header.CompressionDescriptor(), 0u);
    out.Close();
    EXPECT_EQ(ReadFile(dir.Path("out/~aes.tmp")), data);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out/data.txt")));
}

// One second encryption of an already encrypted file: the key used for that pass and the code it
// must end with.
struct ReencryptCase {
    const char* name;
    Key second;
    int32_t expectedCode;  // 0: encrypted a second time
};

class CipherReencryptTest : public CipherFileTest,
                            public ::testing::WithParamInterface<ReencryptCase> {};

// A second encryption is refused only when the file's header opens under the second key. Any other
// password, key length or mode treats the file as plain data, so the two layers must be removed in
// reverse order.
TEST_P(CipherReencryptTest, RefusedOnlyUnderTheSameKeyAndMode) {
    const auto& c = GetParam();
    EncryptFile(dir.Path("data.txt"), dir.Path("once"));
    std::string message;
    EXPECT_EQ(CodeOf([&] { EncryptFile(dir.Path("once"), dir.Path("twice"), c.second); }, &message),
              c.expectedCode);
    if (c.expectedCode != 0) {
        // On refusal the message names the source, and the destination exists but holds nothing.
        EXPECT_EQ(message, "Unable to encrypt " + dir.Path("once") + " (Already encrypted.)");
        EXPECT_EQ(std::filesystem::file_size(dir.Path("twice")), 0u);
        return;
    }
    // The second key removes the outer layer first, then the default key removes the inner one.
    DecryptFile(dir.Path("twice"), dir.Path("back-once"), c.second);
    DecryptFile(dir.Path("back-once"), dir.Path("back"));
    EXPECT_EQ(ReadFile(dir.Path("back")), data);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CipherReencryptTest,
    ::testing::Values(ReencryptCase{"SameKey", {"secret", 16, CBC}, kAlreadyEncrypted},
                      ReencryptCase{"OtherPassword", {"other", 16, CBC}, 0},
                      ReencryptCase{"OtherKeyLength", {"secret", 32, CBC}, 0},
                      ReencryptCase{"OtherMode", {"secret", 16, ECB}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Five ways not to be recognised. Both ReadHeader and DecryptFile must reject each one, and the
// message must carry the path.
TEST_F(CipherFileTest, NotRecognisedFilesFailWithTheirPath) {
    EncryptFile(dir.Path("data.txt"), dir.Path("encrypted"));
    WriteFile(dir.Path("foreign"), RandomBytes(5000, 2));
    // 1055 bytes is one byte short of 1056, the smallest cut at which the fuzz test's truncation
    // cases still find a header.
    WriteFile(dir.Path("short"), RandomBytes(1055, 3));
    WriteFile(dir.Path("empty"), {});
    PlainFile noNul = PlainFile::For(data);
    // Nine characters where the magic "Quillvan\0" has a NUL as its ninth byte. Everything else in
    // this header is valid, so only the magic check can reject it.
    noNul.magic = "QuillvanX";
    WriteFile(dir.Path("no-nul"), EncryptPlain(noNul.Assemble()));

    const struct {
        const char* file;
        Key key;
    } cases[] = {
        {"encrypted", {"wrong", 16, CBC}},
        {"foreign", {}},
        {"short", {}},
        {"empty", {}},
        {"no-nul", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.Path(c.file);
        EXPECT_EQ(ReadHeaderOf(path, c.key), MyAesCipher::kHeaderNotFound);
        std::string message;
        EXPECT_EQ(CodeOf([&] { DecryptFile(path, dir.Path("out"), c.key); }, &message),
                  kNotEncrypted);
        EXPECT_EQ(message,
                  "Unable to decrypt " + path + " (Not Quillvane file or wrong password?)");
    }
}

TEST_F(CipherFileTest, ObsoleteFormatIsRecognisedButRefused) {
    // An old-format magic with a nonzero descriptor and filter size, to show that this format's
    // extension fields are not taken from the file.
    PlainFile obsolete = PlainFile::For(data);
    obsolete.magic = std::string("Rijndael\0", 9);
    obsolete.descriptor = 0x00010009;
    obsolete.filterSize = 4242;
    const std::string path = dir.Path("old");
    WriteFile(path, EncryptPlain(obsolete.Assemble()));

    MyAesCipher read(CBC, nullptr);
    EXPECT_EQ(ReadHeaderOf(path, {}, &read), MyAesCipher::kHeaderObsolete);
    // Even though descriptor and filterSize were set, the obsolete header reports no compression
    // and a filter size equal to the 100-byte data size.
    EXPECT_EQ(read.m_header.CompressionDescriptor(), 0u);
    EXPECT_EQ(read.m_header.FilterSize(), 100u);
    EXPECT_EQ(ReadHeaderOf(path, {"other", 16, CBC}), MyAesCipher::kHeaderNotFound);
    // It is recognised under the configured settings only, as it always was.
    MyFile in(path, OpenMode::Read);
    // FindHeader, which otherwise also tries other key lengths and modes, finds the obsolete
    // format only under the configured settings.
    EXPECT_EQ(FindHeader(in, "secret", {16, CBC}).format, MyAesCipher::kHeaderObsolete);
    EXPECT_EQ(FindHeader(in, "secret", {32, ECB}).format, MyAesCipher::kHeaderNotFound);

    std::string message;
    EXPECT_EQ(CodeOf([&] { DecryptFile(path, dir.Path("out")); }, &message), kObsoleteFormat);
    EXPECT_EQ(message, "Unable to decrypt " + path +
                           " (Encrypted with Rjindael (obsolete). Use Quillvane 1.2.x in order "
                           "to decryp it!)");
    // An obsolete file still counts as encrypted, so Encrypt refuses to wrap it again.
    EXPECT_EQ(CodeOf([&] { EncryptFile(path, dir.Path("again")); }), kAlreadyEncrypted);
}

// Flips one bit in the body, 50 bytes past the 1088-byte header. In every mode all 100 bytes are
// still written before the CRC check fails, so the output is full length even though an error is
// returned.
TEST_F(CipherFileTest, AlteredBodyFailsAfterWritingEverything) {
    for (int32_t mode : {ECB, CBC, CFB, OFB}) {
        SCOPED_TRACE(ModeWord(mode));
        const Key key{"secret", 24, mode};
        EncryptFile(dir.Path("data.txt"), dir.Path("enc"), key);
        Bytes encrypted = ReadFile(dir.Path("enc"));
        encrypted[1088 + 50] ^= 0x01;
        WriteFile(dir.Path("enc"), encrypted);

        std::string message;
        EXPECT_EQ(CodeOf([&] { DecryptFile(dir.Path("enc"), dir.Path("out"), key); }, &message),
                  kCrcMismatch);
        EXPECT_EQ(message, "CRC32 mismatch.");
        EXPECT_EQ(std::filesystem::file_size(dir.Path("out")), 100u);
    }
}

// A file of more than one chunk is read twice, by the checksum pass and by
// the cipher pass; a change between the two makes the result useless and is
// refused. A file of one chunk is read once: the result holds exactly what
// was checksummed, whatever happens to the file after the read.
TEST_F(CipherFileTest, SourceChangedBetweenChecksumAndCipherPassIsRefused) {
    const std::string path = dir.Path("data.txt");
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"appended", [&] { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
        {"rewritten", [&] { WriteFile(path, RandomBytes(100, 99)); }},
    };
    // 100 bytes fits in one 4 MiB chunk. kMiB4 + 100 needs two chunks, and only that size is read
    // a second time by the cipher pass.
    for (const size_t size : {size_t{100}, size_t{kMiB4} + 100}) {
        const Bytes original = RandomBytes(size, 5);
        for (const auto& c : changes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size));
            WriteFile(path, original);
            RecordingStream stream;
            bool changed = false;
            // Hint 400 comes from the checksum pass. The change runs once, at its first call,
            // which is before the cipher pass reads anything.
            stream.onIdle = [&](int hint) {
                if (hint == 400 && !changed) {
                    c.change();
                    changed = true;
                }
            };
            std::string message;
            const int32_t code =
                CodeOf([&] { EncryptFile(path, dir.Path("enc"), {}, &stream); }, &message);
            // Without at least one checksum-pass Idle call nothing was changed, and the checks
            // below would prove nothing.
            ASSERT_TRUE(changed);
            if (size > kMiB4) {
                EXPECT_EQ(code, kSourceChanged);
                EXPECT_EQ(message, path + " changed while it was being encrypted.");
            } else {
                // For one chunk the result must match the original bytes, not the file as changed
                // afterwards.
                EXPECT_EQ(code, 0) << message;
                EXPECT_EQ(DecryptFile(dir.Path("enc"), dir.Path("out")), size);
                EXPECT_EQ(ReadFile(dir.Path("out")), original);
            }
        }
    }
}

// Hint 60 is reported after each chunk that Encrypt or Decrypt reads. An error thrown there must
// reach the caller with its own code, in both directions.
TEST_F(CipherFileTest, ErrorFromIdlePassesThrough) {
    EncryptFile(dir.Path("data.txt"), dir.Path("enc"));
    RecordingStream stream;
    stream.onIdle = [](int hint) {
        if (hint == 60) {
            throw ErrorHandler(kUserBreak, "Break by user.");
        }
    };
    EXPECT_EQ(CodeOf([&] { EncryptFile(dir.Path("data.txt"), dir.Path("enc2"), {}, &stream); }),
              kUserBreak);
    EXPECT_EQ(CodeOf([&] { DecryptFile(dir.Path("enc"), dir.Path("out"), {}, &stream); }),
              kUserBreak);
}

TEST_F(CipherFileTest, NameLengthLimitOfTheHeader) {
    // 1023 characters plus the terminating NUL is the longest name accepted. 1024 must fail with
    // kNameTooLong, with the source path in the message, before a single byte is written.
    for (size_t length : {1023u, 1024u}) {
        SCOPED_TRACE(length);
        MyFile in(dir.Path("data.txt"), OpenMode::Read);
        in.m_name = std::string(length, 'n');  // no file system allows such a name
        MyFile out(dir.Path("enc"), OpenMode::Write);
        MyAesCipher cipher(CBC, nullptr);
        cipher.SetKey("secret", 16);
        std::string message;
        const int32_t code = CodeOf([&] { cipher.Encrypt(in, out, 0, 0); }, &message);
        out.Close();
        if (length == 1023) {
            ASSERT_EQ(code, 0);
            MyFile enc(dir.Path("enc"), OpenMode::Read);
            MyFile back(dir.Path("back"), OpenMode::Write);
            EXPECT_EQ(cipher.Decrypt(enc, back), 100u);
            // The stored name survives the round trip unchanged at the full 1023 characters.
            EXPECT_EQ(back.m_name, in.m_name);
        } else {
            EXPECT_EQ(code, kNameTooLong);
            EXPECT_NE(message.find(in.m_path), std::string::npos);
            EXPECT_EQ(std::filesystem::file_size(dir.Path("enc")), 0u);
        }
    }
}

TEST_F(CipherFileTest, FourGibSourceIsRefusedBeforeWriting) {
    const std::string path = dir.Path("huge");
    // ftruncate to 4294967296 bytes makes a sparse file that uses no data blocks. That is one byte
    // more than a 32-bit size field can hold (4294967295).
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4294967296LL), 0);  // sparse
    ::close(fd);
    std::string message;
    EXPECT_EQ(CodeOf([&] { EncryptFile(path, dir.Path("enc")); }, &message), kTooLarge);
    EXPECT_EQ(message, "Unable to process " + path + " because its size exceeds 4GB.");
    // The size check comes before any write, so the destination exists but stays empty.
    EXPECT_EQ(std::filesystem::file_size(dir.Path("enc")), 0u);
}

// The header alone tells the settings a file was made with, the CFB/OFB
// twins included (their first blocks decrypt alike): no CRC-32 is needed.
TEST_F(CipherFileTest, FindHeaderTellsEveryKeyLengthAndModeApart) {
    // The configured settings are 256-bit CBC. Each of the twelve pairs must be found by
    // searching, with no alternatives left over and with the stored data size of 100.
    const CipherSettings configured{32, CBC};
    for (const uint32_t keyLength : {16u, 24u, 32u}) {
        for (const int32_t mode : {ECB, CBC, CFB, OFB}) {
            EncryptFile(dir.Path("data.txt"), dir.Path("enc"), {"secret", keyLength, mode});
            MyFile in(dir.Path("enc"), OpenMode::Read);
            const HeaderFound found = FindHeader(in, "secret", configured);
            EXPECT_EQ(found.format, MyAesCipher::kHeaderCurrent);
            EXPECT_EQ(found.settings, (CipherSettings{keyLength, mode}))
                << SettingsText(found.settings);
            EXPECT_TRUE(found.alternatives.empty()) << SettingsText(found.settings);
            EXPECT_EQ(found.header.DataSize(), data.size());
            // Only under the configured settings when asked not to search.
            EXPECT_EQ(FindHeader(in, "secret", configured, false).format,
                      keyLength == 32 && mode == CBC ? MyAesCipher::kHeaderCurrent
                                                     : MyAesCipher::kHeaderNotFound);
        }
    }
    // Another password opens it under none.
    MyFile in(dir.Path("enc"), OpenMode::Read);
    // A wrong password finds no header under any of the twelve settings.
    EXPECT_EQ(FindHeader(in, "other", configured).format, MyAesCipher::kHeaderNotFound);
    EXPECT_EQ(SettingsText({16, ECB}), "128-bit ECB");
}

}  // namespace
