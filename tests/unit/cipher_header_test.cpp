// The header records: block lengths, the time field, the extension's filter
// size, and the checksum pass of FillHeader.

#include "cipher_test_support.h"
#include "engine/format/MyFileHeader.h"

namespace {

using namespace cipher_test;

// Padding always adds 1 to 16 bytes, so an exact multiple of 16 gains a whole block: 0 → 16 and 16
// → 32.
TEST(CipherHeaderTest, PaddedLengthAlwaysAddsOneToSixteenBytes) {
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 16},  {1, 16},      {15, 16},    {16, 32},
                                                   {24, 32}, {1047, 1056}, {1048, 1056}};
    for (const auto& [n, padded] : cases) {
        EXPECT_EQ(MyFileHeader::PaddedLength(n), padded) << n;
    }
}

// The field is a signed 32-bit value. The cut-off of 2147472000 lies 11647 seconds below
// 2147483647, so times just short of overflow already map to -1.
TEST(CipherHeaderTest, EncryptTimeIsMinusOneFrom2038On) {
    const std::pair<std::time_t, int32_t> cases[] = {
        {0, 0},
        {1700000000, 1700000000},
        {2147471999, 2147471999},  // 2038-01-18 23:59:59 UTC
        {2147472000, -1},          // 2038-01-19 00:00:00 UTC
        {2147483648, -1},
        {4102444800, -1},  // 2100
    };
    for (const auto& [now, field] : cases) {
        EXPECT_EQ(MyFileHeader::EncryptTimeField(now), field) << now;
    }
}

// With descriptor 0, FilterSize is the data size (1234) and the size value is ignored. With any
// other descriptor it is the size value, even when that is 0.
TEST(CipherHeaderTest, FilterSizeIsTheSizeValueOnlyWithCompression) {
    const struct {
        uint32_t descriptor;
        uint32_t sizeValue;
        uint32_t filterSize;
    } cases[] = {{0, 99, 1234}, {0x00010005, 99, 99}, {0x00020009, 0, 0}};
    for (const auto& c : cases) {
        MyFileHeader header;
        header.SetDataSize(1234);
        header.FillExtension(c.descriptor, c.sizeValue);
        EXPECT_EQ(header.CompressionDescriptor(), c.descriptor);
        EXPECT_EQ(header.FilterSize(), c.filterSize);
    }
}

// Starting at offset 123 shows that FillHeader checksums the whole file from its start, copies the
// CRC into file.m_crc and leaves the position at 0. The stored name is the file name without its
// directory.
TEST(CipherHeaderTest, FillHeaderChecksumsInAnyOpenModeAndRewinds) {
    ScratchDir dir;
    const Bytes data = RandomBytes(5000, 4);
    WriteFile(dir.Path("f"), data);
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite}) {
        MyFile file(dir.Path("f"), mode);
        file.Seek(123, 0);
        MyFileHeader header;
        header.FillHeader(file, nullptr);
        EXPECT_TRUE(header.HasMagic());
        EXPECT_EQ(header.DataSize(), 5000u);
        EXPECT_EQ(header.DataCrc(), ZlibCrc(data, data.size()));
        EXPECT_EQ(file.m_crc, header.DataCrc());
        EXPECT_EQ(file.Seek(0, 1), 0);
        EXPECT_EQ(header.StoredName(), "f");
    }
}

}  // namespace
