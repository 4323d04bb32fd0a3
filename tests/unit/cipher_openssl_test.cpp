// Cross-checks of the encrypted format against openssl, an independent AES
// implementation, in all twelve key-length/mode pairs. The key column is
// written out by hand: it also checks how the key is made from the password.

#include <ctime>

#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

struct OpensslCase {
    int keyBits;
    int32_t mode;
    const char* password;
    const char* keyHex;  // the password repeated to the key length; IV = first 16 bytes
};

// Passwords shorter than, equal to and longer than 16 bytes. "0123456789abcdefg" (17 bytes) fills
// a 24-byte key and then repeats from its start.
const OpensslCase kOpensslCases[] = {
    {128, ECB, "abc", "61626361626361626361626361626361"},
    {128, CBC, "x", "78787878787878787878787878787878"},
    {128, CFB, "0123456789abcdef", "30313233343536373839616263646566"},
    {128, OFB, "abc", "61626361626361626361626361626361"},
    {192, ECB, "0123456789abcdefg", "303132333435363738396162636465666730313233343536"},
    {192, CBC, "abc", "616263616263616263616263616263616263616263616263"},
    {192, CFB, "x", "787878787878787878787878787878787878787878787878"},
    {192, OFB, "0123456789abcdefg", "303132333435363738396162636465666730313233343536"},
    {256, ECB, "abc", "6162636162636162636162636162636162636162636162636162636162636162"},
    {256, CBC, "0123456789abcdefghijklmnopqrstuv",
     "303132333435363738396162636465666768696a6b6c6d6e6f70717273747576"},
    {256, CFB, "abc", "6162636162636162636162636162636162636162636162636162636162636162"},
    {256, OFB, "x", "7878787878787878787878787878787878787878787878787878787878787878"},
};

// gtest prints each parameter as its key size, mode word and password.
void PrintTo(const OpensslCase& c, std::ostream* os) {
    *os << "aes-" << c.keyBits << "-" << ModeWord(c.mode) << " \"" << c.password << "\"";
}

class CipherOpensslTest : public ::testing::TestWithParam<OpensslCase> {
  protected:
    // Key length in bytes: 128 bits → 16.
    Key KeyOf(const OpensslCase& c) const {
        return {c.password, static_cast<uint32_t>(c.keyBits / 8), c.mode};
    }
    ScratchDir dir;
};

TEST_P(CipherOpensslTest, OpensslDecryptsWhatEncryptWrites) {
    const auto& c = GetParam();
    const Bytes data = RandomBytes(1000, 7);
    WriteFile(dir.Path("report.txt"), data);

    // The two clock readings bracket the time field the header must hold.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(
        EncryptFile(dir.Path("report.txt"), dir.Path("enc"), KeyOf(c), nullptr, 0x00010005, 777),
        1088u + 1008u);
    const std::time_t after = std::time(nullptr);
    // The first argument false decrypts. The output keeps all 2096 bytes, header and padding
    // included, as the size check shows.
    ASSERT_EQ(Openssl(false, c.keyBits, c.mode, c.keyHex, dir.Path("enc"), dir.Path("plain")), 0);

    const Bytes plain = ReadFile(dir.Path("plain"));
    ASSERT_EQ(plain.size(), 1088u + 1008u);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + 9), std::string("Quillvan\0", 9));
    EXPECT_EQ(Le32(plain, 12), 1000u);
    EXPECT_EQ(Le32(plain, 16), ZlibCrc(data, data.size()));
    // The time field is compared as a signed value.
    EXPECT_GE(static_cast<int32_t>(Le32(plain, 20)), before);
    EXPECT_LE(static_cast<int32_t>(Le32(plain, 20)), after);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&plain[24])), "report.txt");
    EXPECT_EQ(Le32(plain, 1056), 0x00010005u);  // level 5 low, gzip high
    EXPECT_EQ(plain[1056], 5);
    EXPECT_EQ(plain[1058], 1);
    EXPECT_EQ(Le32(plain, 1060), 777u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + 1088));
}

TEST_P(CipherOpensslTest, DecryptReadsWhatOpensslEncrypts) {
    const auto& c = GetParam();
    const Bytes data = RandomBytes(1000, 8);
    PlainFile plain = PlainFile::For(data);
    plain.name = "hand-made.bin";
    WriteFile(dir.Path("plain"), plain.Assemble());
    // openssl encrypts a hand-assembled plain file. Decrypt must then read it and take the name
    // stored in its header.
    ASSERT_EQ(Openssl(true, c.keyBits, c.mode, c.keyHex, dir.Path("plain"), dir.Path("enc")), 0);

    MyFile in(dir.Path("enc"), OpenMode::Read);
    MyFile out(dir.Path("out"), OpenMode::Write);
    MyAesCipher cipher(c.mode, nullptr);
    cipher.SetKey(c.password, c.keyBits / 8);
    ASSERT_EQ(cipher.Decrypt(in, out), 1000u);
    EXPECT_EQ(out.m_name, "hand-made.bin");
    out.Close();
    EXPECT_EQ(ReadFile(dir.Path("out")), data);
}

// Test names are Aes followed by the key bits and the mode word.
INSTANTIATE_TEST_SUITE_P(AllPairs, CipherOpensslTest, ::testing::ValuesIn(kOpensslCases),
                         [](const auto& info) {
                             return "Aes" + std::to_string(info.param.keyBits) +
                                    ModeWord(info.param.mode);
                         });

}  // namespace
