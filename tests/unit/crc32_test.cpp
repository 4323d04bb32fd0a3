#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "engine/files/MyFile.h"
#include "engine/format/CCrc32Dynamic.h"
#include "test_support.h"

namespace {

TEST(Crc32, StandardResults) {
    const std::pair<std::string, uint32_t> vectors[] = {
        {"", 0x00000000U},
        {"a", 0xE8B7BE43U},
        {"123456789", 0xCBF43926U},  // the check value of CRC-32/ISO-HDLC
        {"The quick brown fox jumps over the lazy dog", 0x414FA339U},
        {std::string(32, '\0'), 0x190A55ADU},
    };
    for (const auto& [data, expected] : vectors) {
        CCrc32Dynamic crc;
        crc.Init();
        crc.Update(data.data(), static_cast<uint32_t>(data.size()));
        EXPECT_EQ(crc.Final(), expected) << '"' << data << '"';
    }
}

TEST(Crc32, UpdatesInPiecesEqualOnePass) {
    CCrc32Dynamic crc;
    crc.Init();
    crc.Update("1234", 4);
    crc.Init();  // continues the running checksum
    crc.Update("56789", 5);
    EXPECT_EQ(crc.Final(), 0xCBF43926U);
    EXPECT_EQ(crc.Final(), 0U);  // nothing running any more
}

// The fast checksum (ISA-L where the build has it) against zlib's: every
// length around the widths its folding loops take, every alignment, pieces
// continued from each other.
TEST(Crc32, FastChecksumEqualsZlib) {
#ifdef QV_EXPECT_ISAL
    EXPECT_TRUE(checksum::UsesIsal());  // the build found libisal-dev
#else
    EXPECT_FALSE(checksum::UsesIsal());
#endif
    std::mt19937 random(17);
    std::vector<unsigned char> data(1 << 16);
    for (unsigned char& byte : data) {
        byte = static_cast<unsigned char>(random());
    }
    for (size_t offset = 0; offset < 16; ++offset) {
        for (size_t length = 0; length <= 600; ++length) {
            const uint32_t seed = length % 3 == 0 ? 0U : static_cast<uint32_t>(random());
            const auto count = static_cast<uint32_t>(length);
            ASSERT_EQ(checksum::Crc32(seed, data.data() + offset, count),
                      checksum::Crc32Zlib(seed, data.data() + offset, count))
                << offset << " " << length;
        }
    }
    uint32_t pieces = 0;
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 4099 + 1) {
        piece = std::min(piece, data.size() - at);
        pieces = checksum::Crc32(pieces, data.data() + at, static_cast<uint32_t>(piece));
    }
    EXPECT_EQ(pieces, checksum::Crc32Zlib(0, data.data(), static_cast<uint32_t>(data.size())));
}

TEST(Crc32, FileChecksumIdlesOncePerChunk) {
    test::TempDir dir;
    // From four chunks on, the two halves are read at once.
    const std::pair<size_t, size_t> cases[] = {
        {0, 0}, {1, 1}, {4194304, 1}, {4194305, 2}, {4 * 4194304 - 1, 4}, {5 * 4194304 + 9, 6}};
    for (const auto& [size, idles] : cases) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            data[i] = static_cast<char>(i * 7 + 3);
        }
        test::WriteFile(dir / "data", data);
        CCrc32Dynamic whole;
        whole.Update(data.data(), static_cast<uint32_t>(data.size()));
        const uint32_t expected = whole.Final();

        test::RecordingStream stream;
        MyFile file(dir / "data", OpenMode::Read);
        EXPECT_EQ(file.GetCrc32(&stream), expected) << size;
        EXPECT_EQ(file.m_crc, expected);
        EXPECT_EQ(stream.IdleCount(400), idles) << size;
        EXPECT_EQ(file.Seek(0, 1), 0);  // back at the start

        // From another position on, the pass reads to the end and stays there.
        if (size > 1000) {
            CCrc32Dynamic rest;
            rest.Update(data.data() + 1000, static_cast<uint32_t>(size - 1000));
            file.Seek(1000, 0);
            EXPECT_EQ(CCrc32Dynamic().FileCrc32(file.Descriptor(), nullptr), rest.Final()) << size;
            EXPECT_EQ(file.Seek(0, 1), static_cast<int64_t>(size));
        }
    }
}

TEST(Crc32, WrapperOpenedForWritingKeepsItsStoredValue) {
    test::TempDir dir;
    MyFile file(dir / "out", OpenMode::Write);
    file.Write("abc", 3);
    file.m_crc = 0x12345678U;
    EXPECT_EQ(file.GetCrc32(nullptr), 0x12345678U);
    EXPECT_EQ(file.Seek(0, 1), 3);
}

TEST(Crc32, FailingReadEndsQuietlyWithWhatWasRead) {
    // A write-only descriptor cannot be read: the checksum is that of nothing.
    test::TempDir dir;
    const int fd = open((dir / "w").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    EXPECT_EQ(CCrc32Dynamic().FileCrc32(fd, nullptr), 0U);
    close(fd);
}

}  // namespace
