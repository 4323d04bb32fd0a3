// Sizes at the block and chunk boundaries: return values, file lengths, the
// chunks read and written (seen through the file positions at each Idle
// call), and the body checked by openssl.

#include "cipher_test_support.h"

namespace {

using namespace cipher_test;
using Positions = std::vector<int64_t>;

struct SizeCase {
    uint32_t size;
    int32_t mode;
    uint64_t encryptedLength;
    size_t checksumChunks;           // Idle(400, 1) calls of the checksum pass
    Positions encryptReads;          // source position at each Idle(60, 1) of Encrypt
    Positions decryptReads;          // source position at each Idle(60, 1) of Decrypt
    Positions decryptWrittenBefore;  // destination position at the same calls
};

const SizeCase kSizeCases[] = {
    {0, ECB, 1088, 0, {}, {1088}, {0}},
    {16, CBC, 1104, 1, {16}, {1104}, {0}},
    {17, CFB, 1120, 1, {17}, {1120}, {0}},
    {32, OFB, 1120, 1, {32}, {1120}, {0}},
    {4194304, CFB, 4195392, 1, {4194304}, {4194304, 4195392}, {0, 4193216}},
    {4194305, OFB, 4195408, 2, {4194304, 4194305}, {4194304, 4195408}, {0, 4193216}},
    {5000000, CBC, 5001088, 2, {4194304, 5000000}, {4194304, 5001088}, {0, 4193216}},
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.size << " bytes, " << ModeWord(c.mode);
}

class CipherSizesTest : public ::testing::TestWithParam<SizeCase> {
  protected:
    ScratchDir dir;
};

TEST_P(CipherSizesTest, ChunksReturnValuesAndBody) {
    const auto& c = GetParam();
    const Key key{"sizes", 32, c.mode};
    const Bytes data = RandomBytes(c.size, c.size);
    WriteFile(dir.Path("data"), data);

    RecordingStream encryptStream;
    {
        MyFile in(dir.Path("data"), OpenMode::Read);
        MyFile out(dir.Path("enc"), OpenMode::Write);
        encryptStream.source = &in;
        MyAesCipher cipher(key.mode, &encryptStream);
        cipher.SetKey(key.password, key.keyLength);
        EXPECT_EQ(cipher.Encrypt(in, out, 0, 0), c.encryptedLength);
        EXPECT_EQ(out.m_size, c.encryptedLength);
        EXPECT_EQ(out.m_crc, 0u);
        EXPECT_EQ(cipher.m_header.FilterSize(), c.size);  // no compression: a copy of dataSize
    }
    EXPECT_EQ(std::filesystem::file_size(dir.Path("enc")), c.encryptedLength);
    EXPECT_EQ(encryptStream.SourcePositions(400).size(), c.checksumChunks);
    EXPECT_EQ(encryptStream.SourcePositions(60), c.encryptReads);
    EXPECT_TRUE(encryptStream.messages.empty());

    RecordingStream decryptStream;
    {
        MyFile in(dir.Path("enc"), OpenMode::Read);
        MyFile out(dir.Path("out"), OpenMode::Write);
        decryptStream.source = &in;
        decryptStream.destination = &out;
        MyAesCipher cipher(key.mode, &decryptStream);
        cipher.SetKey(key.password, key.keyLength);
        EXPECT_EQ(cipher.Decrypt(in, out), c.size);
        EXPECT_EQ(out.m_size, c.size);
        EXPECT_EQ(out.m_crc, ZlibCrc(data, data.size()));
    }
    EXPECT_EQ(decryptStream.SourcePositions(60), c.decryptReads);
    EXPECT_EQ(decryptStream.DestinationPositions(60), c.decryptWrittenBefore);
    EXPECT_EQ(decryptStream.calls.size(), c.decryptReads.size());
    EXPECT_EQ(ReadFile(dir.Path("out")), data);

    // An independent reading of the same file: the body is the data, padded.
    const std::string keyHex = Hex(RepeatedKey(key.password, key.keyLength));
    ASSERT_EQ(Openssl(false, 256, key.mode, keyHex, dir.Path("enc"), dir.Path("plain")), 0);
    const Bytes plain = ReadFile(dir.Path("plain"));
    ASSERT_EQ(plain.size(), c.encryptedLength);
    EXPECT_EQ(Le32(plain, 12), c.size);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + 1088));
}

INSTANTIATE_TEST_SUITE_P(Boundaries, CipherSizesTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

}  // namespace
