// Files of several chunks, where a helper thread writes (and, on encryption,
// reads) beside the cipher: the chunks stay in order, and a failure met by
// either thread reaches the caller as the same error as without the helper.

#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

// Three chunks and a bit: the two buffers take turns more than once, and the
// last chunk needs filler.
constexpr uint32_t kSize = 3 * kMiB4 + 17;

// Before each test, writes kSize random bytes (seed 7) to the scratch file "data", which every
// test reads as its source.
class CipherChunksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data = RandomBytes(kSize, 7);
        WriteFile(dir.Path("data"), data);
    }

    ScratchDir dir;
    Bytes data;
};

class CipherChunksModeTest : public CipherChunksTest,
                             public ::testing::WithParamInterface<int32_t> {};

TEST_P(CipherChunksModeTest, RoundTripAndOpensslAgree) {
    const Key key{"chunks", 32, GetParam()};
    // The expected size is 1088 leading bytes plus the data plus 15 filler bytes. With kSize, 17
    // bytes follow the last full chunk, and 15 more make 32, a multiple of the 16-byte block.
    ASSERT_EQ(EncryptFile(dir.Path("data"), dir.Path("enc"), key), 1088u + kSize + 15);
    ASSERT_EQ(DecryptFile(dir.Path("enc"), dir.Path("out"), key), kSize);
    EXPECT_EQ(ReadFile(dir.Path("out")), data);

    const std::string keyHex = Hex(RepeatedKey(key.password, key.keyLength));
    // The openssl output has exactly the encrypted file's size, so the original data is looked for
    // at offset 1088. The bytes before it and the filler after it are not compared.
    ASSERT_EQ(Openssl(false, 256, key.mode, keyHex, dir.Path("enc"), dir.Path("plain")), 0);
    const Bytes plain = ReadFile(dir.Path("plain"));
    ASSERT_EQ(plain.size(), 1088u + kSize + 15);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + 1088));
}

INSTANTIATE_TEST_SUITE_P(Modes, CipherChunksModeTest, ::testing::Values(ECB, CBC, CFB, OFB),
                         [](const auto& info) { return std::string(ModeWord(info.param)); });

// This first encryption has no size limit and leaves a complete "enc" for the decryption below to
// read.
TEST_F(CipherChunksTest, WriteFailureOfTheHelperThreadReachesTheCaller) {
    ASSERT_EQ(EncryptFile(dir.Path("data"), dir.Path("enc")), 1088u + kSize + 15);
    // With a 6 MiB limit the first 4 MiB chunk fits, so the write that fails belongs to a later
    // chunk. Both directions must still report kWriteFailed with the usual disk-full message.
    const FileSizeLimit limit(6 * 1024 * 1024);
    std::string message;
    EXPECT_EQ(CodeOf([&] { EncryptFile(dir.Path("data"), dir.Path("enc2")); }, &message),
              kWriteFailed);
    EXPECT_EQ(message, "Unable to write file " + dir.Path("enc2") + "(disk full?)");
    EXPECT_EQ(CodeOf([&] { DecryptFile(dir.Path("enc"), dir.Path("out")); }, &message),
              kWriteFailed);
    EXPECT_EQ(message, "Unable to write file " + dir.Path("out") + "(disk full?)");
}

TEST_F(CipherChunksTest, SourceChangedWhileEncryptingALaterChunkIsRefused) {
    RecordingStream stream;
    bool changed = false;
    // Changes the source only once. The seven bytes are written at kMiB4 + 5, which lies inside
    // the second chunk, after the first chunk has already been read.
    stream.onIdle = [&](int hint) {
        // The second chunk is read by the helper thread after this call.
        if (hint == 60 && !changed) {
            std::fstream file(dir.Path("data"), std::ios::binary | std::ios::in | std::ios::out);
            file.seekp(kMiB4 + 5);
            file << "changed";
            changed = true;
        }
    };
    std::string message;
    EXPECT_EQ(
        CodeOf([&] { EncryptFile(dir.Path("data"), dir.Path("enc"), {}, &stream); }, &message),
        kSourceChanged);
    ASSERT_TRUE(changed);
    EXPECT_EQ(message, dir.Path("data") + " changed while it was being encrypted.");
}

TEST_F(CipherChunksTest, SourceCutShortWhileDecryptingIsRefused) {
    EncryptFile(dir.Path("data"), dir.Path("enc"));
    RecordingStream stream;
    stream.onIdle = [&](int hint) {
        // Only the first recorded call cuts the encrypted file to kMiB4 + 100, so later chunks
        // find their data missing. The test expects this to surface as kCrcMismatch with "is cut
        // short" in the message.
        if (hint == 60 && stream.calls.size() == 1) {
            std::filesystem::resize_file(dir.Path("enc"), kMiB4 + 100);
        }
    };
    std::string message;
    EXPECT_EQ(CodeOf([&] { DecryptFile(dir.Path("enc"), dir.Path("out"), {}, &stream); }, &message),
              kCrcMismatch);
    EXPECT_NE(message.find("is cut short"), std::string::npos) << message;
}

TEST_F(CipherChunksTest, BreakAtALaterChunkStopsBothDirections) {
    EncryptFile(dir.Path("data"), dir.Path("enc"));
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        RecordingStream stream;
        int chunks = 0;
        // kSize spans four chunks, so the third call with hint 60 comes before the end. Breaking
        // there must yield kUserBreak in both directions.
        stream.onIdle = [&](int hint) {
            if (hint == 60 && ++chunks == 3) {
                throw ErrorHandler(kUserBreak, "Break by user.");
            }
        };
        EXPECT_EQ(CodeOf([&] {
                      if (encrypt) {
                          EncryptFile(dir.Path("data"), dir.Path("enc2"), {}, &stream);
                      } else {
                          DecryptFile(dir.Path("enc"), dir.Path("out"), {}, &stream);
                      }
                  }),
                  kUserBreak);
    }
}

}  // namespace
