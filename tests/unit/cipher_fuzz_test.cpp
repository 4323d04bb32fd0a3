// Damaged and truncated encrypted files: each one fails with a clear error
// (or decrypts when the damage left the data intact), never crashes and never
// reads past a buffer (the suite also runs under ASan/UBSan).

#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

class CipherFuzzTest : public ::testing::Test {
  protected:
    // Writes the bytes as enc and returns DecryptFile's error code, 0 on success. The error
    // message is stored in *message when the caller asks for it.
    int32_t Decrypt(const Bytes& file, const Key& key = {}, std::string* message = nullptr) {
        WriteFile(dir.Path("enc"), file);
        return CodeOf([&] { DecryptFile(dir.Path("enc"), dir.Path("out"), key); }, message);
    }

    std::string WriteAndName() {
        WriteFile(dir.Path("data"), data);
        return dir.Path("data");
    }

    ScratchDir dir;
    // 100 bytes with seed 11, so a whole encrypted file is 1088 + 112 = 1200 bytes.
    const Bytes data = RandomBytes(100, 11);
};

// Each case changes one field of a valid plain file, then encrypts and decrypts it. Faults in the
// name give kDamagedHeader before any output is written. Faults in the size or CRC give
// kCrcMismatch.
TEST_F(CipherFuzzTest, DamagedHeaderFields) {
    const struct {
        const char* name;
        std::function<void(PlainFile&)> damage;
        int32_t code;
        const char* messagePart;
    } cases[] = {
        {"NameWithoutNul", [](PlainFile& p) { p.terminateName = false; }, kDamagedHeader,
         "the stored name has no end"},
        {"NameWithSlash", [](PlainFile& p) { p.name = "../escape"; }, kDamagedHeader,
         "not a plain file name"},
        {"EmptyName", [](PlainFile& p) { p.name = ""; }, kDamagedHeader, "not a plain file name"},
        {"DotDotName", [](PlainFile& p) { p.name = ".."; }, kDamagedHeader,
         "not a plain file name"},
        {"HugeDataSize", [](PlainFile& p) { p.dataSize = 0xFFFFFFFF; }, kCrcMismatch,
         "is cut short (1200 bytes, 4294968384 expected)"},
        {"DataSizeBeyondBody", [](PlainFile& p) { p.dataSize = 113; }, kCrcMismatch, "cut short"},
        {"WrongCrc", [](PlainFile& p) { p.dataCrc ^= 1; }, kCrcMismatch, "CRC32 mismatch."},
        {"SmallerDataSize", [](PlainFile& p) { p.dataSize = 99; }, kCrcMismatch, "CRC32 mismatch."},
    };
    // HugeDataSize: 0xFFFFFFFF pads to 4294967296, plus 1088 gives the 4294968384 expected bytes,
    // so this sum must not wrap at 32 bits. A size of 113 pads to 128, which is more than the
    // 112-byte body. A size of 99 pads to 112, which fits, but the CRC over 99 bytes fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlainFile plain = PlainFile::For(data);
        c.damage(plain);
        std::string message;
        EXPECT_EQ(Decrypt(EncryptPlain(plain.Assemble()), {}, &message), c.code);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
        // A damaged header is refused before anything is written, and the message names the
        // encrypted file.
        if (c.code == kDamagedHeader) {
            EXPECT_NE(message.find(dir.Path("enc")), std::string::npos) << message;
            EXPECT_EQ(std::filesystem::file_size(dir.Path("out")), 0u);
        }
    }
}

// Cuts below 1056 bytes are not recognised at all. From 1056 on, the header is found but the body
// is short, so every cut fails with kCrcMismatch and leaves the output empty.
TEST_F(CipherFuzzTest, TruncatedFiles) {
    EncryptFile(WriteAndName(), dir.Path("full"));
    const Bytes full = ReadFile(dir.Path("full"));
    ASSERT_EQ(full.size(), 1200u);
    const struct {
        size_t length;
        int32_t readHeader;
        int32_t code;
    } cases[] = {
        {0, MyAesCipher::kHeaderNotFound, kNotEncrypted},
        {1, MyAesCipher::kHeaderNotFound, kNotEncrypted},
        {1055, MyAesCipher::kHeaderNotFound, kNotEncrypted},
        {1056, MyAesCipher::kHeaderCurrent, kCrcMismatch},
        {1070, MyAesCipher::kHeaderCurrent, kCrcMismatch},
        {1087, MyAesCipher::kHeaderCurrent, kCrcMismatch},
        {1088, MyAesCipher::kHeaderCurrent, kCrcMismatch},
        {1100, MyAesCipher::kHeaderCurrent, kCrcMismatch},
        {1199, MyAesCipher::kHeaderCurrent, kCrcMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes cut(full.begin(), full.begin() + static_cast<long>(c.length));
        WriteFile(dir.Path("cut"), cut);
        {
            MyFile in(dir.Path("cut"), OpenMode::Read);
            MyAesCipher cipher(CBC, nullptr);
            cipher.SetKey("secret", 16);
            EXPECT_EQ(cipher.ReadHeader(in), c.readHeader);
        }
        EXPECT_EQ(Decrypt(cut), c.code);
        EXPECT_EQ(std::filesystem::file_size(dir.Path("out")), 0u);  // refused before writing
    }

    // Bytes after the body are never read: the data is intact.
    Bytes longer = full;
    // Five extra bytes after the 1200-byte file.
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(Decrypt(longer), 0);
    EXPECT_EQ(ReadFile(dir.Path("out")), data);
}

TEST_F(CipherFuzzTest, RandomDamageNeverCrashes) {
    // A fixed seed makes every damaged file reproducible.
    std::mt19937 generator(2024);
    for (int32_t mode : {ECB, CBC, CFB, OFB}) {
        const Key key{"fuzz", 16, mode};
        EncryptFile(WriteAndName(), dir.Path("full"), key);
        const Bytes full = ReadFile(dir.Path("full"));
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = full;
            // Between 1 and 8 changes per round. Each XOR value is 1 to 255, so a chosen byte
            // always changes, though two picks may hit the same byte.
            const int flips = 1 + static_cast<int>(generator() % 8);
            for (int i = 0; i < flips; ++i) {
                damaged[generator() % damaged.size()] ^=
                    static_cast<unsigned char>(1 + generator() % 255);
            }
            if (round % 3 == 0) {
                // Every third round the file also gets a new length from 0 to size + 39. Any
                // growth is filled with 0x5A.
                damaged.resize(generator() % (damaged.size() + 40), 0x5A);
            }
            const int32_t code = Decrypt(damaged, key);
            EXPECT_TRUE(code == 0 || code == kNotEncrypted || code == kDamagedHeader ||
                        code == kCrcMismatch)
                << code;
            // Encrypting such a file must also stay well-behaved.
            const int32_t again =
                CodeOf([&] { EncryptFile(dir.Path("enc"), dir.Path("re"), key); });
            EXPECT_TRUE(again == 0 || again == kAlreadyEncrypted) << again;
        }
        // Random noise of up to 2999 bytes is never taken for an encrypted file.
        const Bytes noise = RandomBytes(generator() % 3000, generator());
        EXPECT_EQ(Decrypt(noise, key), kNotEncrypted);
    }
}

}  // namespace
