// Writing behind the cipher: the ring's chunks reach the file in order and a
// failed write reaches the caller; a flush in steps that failed is reported,
// since the flush before the rename would not see its error again.

#include <unistd.h>

#include "ChunkRing.h"
#include "FlushBehind.h"
#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

TEST(ChunkRing, ChunksReachTheFileInOrderAfterItsPosition) {
    ScratchDir dir;
    const Bytes head = RandomBytes(1088, 1);
    WriteFile(dir.Path("out"), head);
    const std::vector<uint32_t> sizes{kMiB4, 17, kMiB4 / 2, kMiB4, 5};
    Bytes expected = head;
    {
        MyFile out(dir.Path("out"), OpenMode::ReadWrite);
        out.Seek(0, 2);
        FlushBehind flush(out, true);
        ChunkRing ring(out, flush, 2);  // fewer buffers than chunks: they take turns
        uint32_t seed = 2;
        for (const uint32_t size : sizes) {
            const Bytes chunk = RandomBytes(size, seed++);
            unsigned char* const buffer = ring.Take();
            std::copy(chunk.begin(), chunk.end(), buffer);
            ring.Write(buffer, size);
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        }
        ring.Return(ring.Take());
        ring.Finish();
        flush.Finish();
        EXPECT_EQ(out.Seek(0, 1), static_cast<int64_t>(expected.size()));
    }
    EXPECT_EQ(ReadFile(dir.Path("out")), expected);
}

TEST(ChunkRing, AFailedWriteReachesTheCallerAndStopsTheRest) {
    ScratchDir dir;
    MyFile out(dir.Path("out"), OpenMode::Write);
    const FileSizeLimit limit(kMiB4 + kMiB4 / 2);
    FlushBehind flush(out, false);
    std::string message;
    const int32_t code = CodeOf(
        [&] {
            ChunkRing ring(out, flush, 2);
            for (int chunk = 0; chunk < 6; ++chunk) {
                ring.Write(ring.Take(), kMiB4);
            }
            ring.Finish();
        },
        &message);
    EXPECT_EQ(code, kWriteFailed);
    EXPECT_EQ(message, "Unable to write file " + dir.Path("out") + "(disk full?)");
    EXPECT_LE(std::filesystem::file_size(dir.Path("out")), kMiB4 + kMiB4 / 2);
}

TEST(FlushBehind, AFailedFlushIsReportedAtTheEnd) {
    ScratchDir dir;
    MyFile out(dir.Path("out"), OpenMode::Write);
    // A pipe behind the file's descriptor: fdatasync fails on it.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_GE(dup2(pipeEnds[1], out.Descriptor()), 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    {
        FlushBehind flush(out, true);
        flush.Written(FlushBehind::kStep - 1);  // not a whole step yet
        EXPECT_NO_THROW(flush.Finish());
        flush.Written(1);
        std::string message;
        EXPECT_EQ(CodeOf([&] { flush.Finish(); }, &message), kWriteFailed);
        EXPECT_EQ(message, "Unable to write file " + dir.Path("out") + "(disk full?)");
    }
    FlushBehind off(out, false);
    off.Written(2 * FlushBehind::kStep);
    EXPECT_NO_THROW(off.Finish());
}

}  // namespace
