// Key setup and the transformations: which passwords and parameters are
// accepted, AES known answers, and one continuous stream across calls.

#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

// Turns each pair of hex digits into one byte. Inputs here always have an even length.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A password longer than the key length is refused, and so is an empty one. The key length must be
// 16, 24 or 32: 0, 20 and 64 get kBadCipherParameters.
TEST(CipherKeyTest, SetKeyAcceptsAndRefuses) {
    const std::string sixteen = "0123456789abcdef";
    const std::string seventeen = sixteen + "g";
    const std::string thirtyTwo = sixteen + sixteen;
    const struct {
        std::string password;
        uint32_t keyLength;
        int32_t code;
    } cases[] = {
        {sixteen, 16, 0},
        {seventeen, 16, kPasswordTooLong},
        {seventeen, 24, 0},
        {thirtyTwo, 16, kPasswordTooLong},
        {thirtyTwo, 24, kPasswordTooLong},
        {thirtyTwo, 32, 0},
        {"", 16, kEmptyPassword},
        {"abc", 0, kBadCipherParameters},
        {"abc", 20, kBadCipherParameters},
        {thirtyTwo + thirtyTwo, 64, kBadCipherParameters},  // would not fit the key buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + "/" + std::to_string(c.keyLength));
        MyAesCipher cipher(CBC, nullptr);
        std::string message;
        EXPECT_EQ(CodeOf([&] { cipher.SetKey(c.password, c.keyLength); }, &message), c.code);
        if (c.code == kPasswordTooLong) {
            EXPECT_EQ(message, "Secret key's overtaking KeyLen size.");
        }
    }
}

TEST(CipherKeyTest, OperationsWithBadModeOrWithoutKeyRaiseNamingTheFile) {
    ScratchDir dir;
    WriteFile(dir.Path("data"), RandomBytes(50, 1));
    // The constructor and SetKey accept an invalid mode, since they run outside CodeOf. The error
    // appears only at Encrypt, whose message names the source, or at ReadHeader.
    for (int32_t mode : {-1, 4}) {
        MyAesCipher cipher(mode, nullptr);
        cipher.SetKey("secret", 16);
        MyFile in(dir.Path("data"), OpenMode::Read);
        MyFile out(dir.Path("out"), OpenMode::Write);
        std::string message;
        EXPECT_EQ(CodeOf([&] { cipher.Encrypt(in, out, 0, 0); }, &message), kBadCipherParameters);
        EXPECT_NE(message.find(dir.Path("data")), std::string::npos);
        EXPECT_EQ(CodeOf([&] { cipher.ReadHeader(in); }), kBadCipherParameters);
    }
    MyAesCipher keyless(CBC, nullptr);
    MyFile in(dir.Path("data"), OpenMode::Read);
    // ReadHeader without a prior SetKey is also refused.
    EXPECT_EQ(CodeOf([&] { keyless.ReadHeader(in); }), kBadCipherParameters);
}

// A builder that refuses its parameters leaves its slot empty, so the data calls then refuse as
// well. Lengths that are not a multiple of 16 are refused even with a valid encryptor, as the
// 17-byte case shows.
TEST(CipherPairTest, BuildersRefuseBadParametersAndEmptySlotsRefuseData) {
    const Bytes key(32, 0x11);
    const struct {
        uint32_t keyLength;
        int32_t mode;
    } cases[] = {{16, -1}, {16, 4}, {0, CBC}, {15, CBC}, {20, ECB}, {33, OFB}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.mode));
        MyCipherPair pair;
        EXPECT_EQ(CodeOf([&] { pair.MakeEncryptor(key.data(), c.keyLength, c.mode); }),
                  kBadCipherParameters);
        EXPECT_EQ(CodeOf([&] { pair.MakeDecryptor(key.data(), c.keyLength, c.mode); }),
                  kBadCipherParameters);
        Bytes block(16);
        EXPECT_EQ(CodeOf([&] { pair.EncryptData(block.data(), block.data(), 16); }),
                  kBadCipherParameters);
        EXPECT_EQ(CodeOf([&] { pair.DecryptData(block.data(), block.data(), 16); }),
                  kBadCipherParameters);
    }
    MyCipherPair pair;
    pair.MakeEncryptor(key.data(), 16, CBC);
    Bytes odd(17);
    EXPECT_EQ(CodeOf([&] { pair.EncryptData(odd.data(), odd.data(), 17); }), kBadCipherParameters);
}

TEST(CipherPairTest, AesKnownAnswers) {
    // The block cipher alone (ECB, one block): FIPS-197 appendix C.
    const struct {
        const char* key;
        const char* cipherText;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const auto& c : cases) {
        const Bytes key = FromHex(c.key);
        MyCipherPair pair;
        pair.MakeEncryptor(key.data(), static_cast<uint32_t>(key.size()), ECB);
        // Encryptor and decryptor fill separate slots of one pair.
        pair.MakeDecryptor(key.data(), static_cast<uint32_t>(key.size()), ECB);
        Bytes out(16);
        pair.EncryptData(plain.data(), out.data(), 16);
        EXPECT_EQ(out, FromHex(c.cipherText));
        // Decrypts in place, with the input and output as the same buffer.
        pair.DecryptData(out.data(), out.data(), 16);
        EXPECT_EQ(out, plain);
    }
}

// Splitting the data over several calls must give the same bytes as one call. This shows that
// chaining and feedback state carries over between calls, and that the decryptor's state is
// independent of the encryptor's.
TEST(CipherPairTest, SuccessiveCallsContinueOneStream) {
    const Bytes key = RepeatedKey("stream", 24);
    const Bytes plain = RandomBytes(96, 5);
    for (int32_t mode : {ECB, CBC, CFB, OFB}) {
        SCOPED_TRACE(ModeWord(mode));
        MyCipherPair whole;
        whole.MakeEncryptor(key.data(), 24, mode);
        Bytes once(96);
        whole.EncryptData(plain.data(), once.data(), 96);

        MyCipherPair pieces;
        pieces.MakeEncryptor(key.data(), 24, mode);
        pieces.MakeDecryptor(key.data(), 24, mode);
        Bytes split(96);
        pieces.EncryptData(plain.data(), split.data(), 16);
        pieces.EncryptData(plain.data() + 16, split.data() + 16, 80);
        EXPECT_EQ(split, once);

        Bytes back(96);
        pieces.DecryptData(once.data(), back.data(), 32);
        pieces.DecryptData(once.data() + 32, back.data() + 32, 64);
        EXPECT_EQ(back, plain);
    }
}

}  // namespace
