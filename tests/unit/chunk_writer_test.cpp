// ChunkWriter: the bytes and the file position are those of plain sequential
// writes, whatever the start offset and the pieces, with direct writes or not.

#include "ChunkWriter.h"
#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

TEST(ChunkWriter, SameBytesAndPositionAsSequentialWrites) {
    const struct {
        uint64_t offset;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {1088, {kMiB4, kMiB4, 17}},        // encryption: after the header
        {0, {kMiB4 - 1088, kMiB4, 5000}},  // decryption: the first chunk less its header
        {0, {kMiB4, kMiB4}},               // whole blocks only
        {1088, {100}},                     // within the first block
        {4000, {96, kMiB4, 4095}},
    };
    ScratchDir dir;
    for (const bool direct : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.offset) + (direct ? " direct" : " normal"));
            Bytes expected = RandomBytes(c.offset, 1);
            WriteFile(dir.Path("out"), expected);
            MyFile out(dir.Path("out"), OpenMode::ReadWrite);
            out.Seek(static_cast<int64_t>(c.offset), 0);
            ChunkWriter writer(out, c.offset, direct);
            uint32_t seed = 2;
            for (const uint32_t piece : c.pieces) {
                const Bytes data = RandomBytes(piece, seed++);
                writer.Write(data.data(), piece);
                expected.insert(expected.end(), data.begin(), data.end());
                EXPECT_EQ(out.Seek(0, 1), static_cast<int64_t>(expected.size()));
            }
            writer.Finish();
            EXPECT_EQ(out.Seek(0, 1), static_cast<int64_t>(expected.size()));
            out.Close();
            EXPECT_EQ(ReadFile(dir.Path("out")), expected);
        }
    }
}

}  // namespace
