// Writing behind the cipher: the ring's chunks reach the file in order and a
// failed write reaches the caller; a flush in steps that failed is reported,
// since the flush before the rename would not see its error again; the pages
// ahead of the writer are brought in, but no further than the window.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "cipher_test_support.h"
#include "engine/chunks/ChunkRing.h"
#include "engine/chunks/FlushBehind.h"
#include "engine/chunks/PageWarmer.h"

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

// Which pages of the file at path are in the page cache.
std::vector<bool> CachedPages(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        ADD_FAILURE() << "cannot open " << path;
        if (fd >= 0) {
            close(fd);
        }
        return {};
    }
    const auto length = static_cast<size_t>(info.st_size);
    void* const map = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    const size_t pages = (length + 4095) / 4096;
    std::vector<unsigned char> resident(pages);
    const bool known = map != MAP_FAILED && mincore(map, length, resident.data()) == 0;
    if (map != MAP_FAILED) {
        munmap(map, length);
    }
    if (!known) {
        ADD_FAILURE() << "mincore failed on " << path;
        return {};
    }
    std::vector<bool> cached(pages);
    for (size_t i = 0; i < pages; ++i) {
        cached[i] = (resident[i] & 1) != 0;
    }
    return cached;
}

// The pages from the writer's position up to the window's end are mostly
// cached, none after it. The kernel may drop clean pages again whenever memory
// is short (under a memory limit, say), so not all of the window need still
// be there; a hint that missed its range leaves none of it.
void ExpectWindowCached(const std::string& path, uint64_t written) {
    const std::vector<bool> cached = CachedPages(path);
    const uint64_t windowEnd = written + PageWarmer::kAhead;
    uint64_t inWindow = 0;
    uint64_t cachedInWindow = 0;
    for (uint64_t page = written / 4096; page < cached.size(); ++page) {
        if (page * 4096 >= windowEnd) {
            EXPECT_FALSE(cached[page]) << "page " << page << " past the window is cached";
            if (cached[page]) {
                return;
            }
        } else {
            ++inWindow;
            cachedInWindow += cached[page] ? 1 : 0;
        }
    }
    EXPECT_GE(cachedInWindow * 2, inWindow)
        << "of the window's pages, only " << cachedInWindow << " of " << inWindow << " are cached";
}

// The ranges a warmer asked for, each passed on to the kernel.
class RequestLog {
  public:
    PageWarmer::BringIn Hint() {
        return [this](int fd, uint64_t from, uint64_t length) {
            {
                const std::lock_guard guard(m_lock);
                m_ranges.emplace_back(from, length);
            }
            PageWarmer::AdviseWillNeed(fd, from, length);
        };
    }

    // Those asked for since the last call are one run of steps from where
    // the writer is (or where the last run ended, when that is further) up
    // to the window's end, in steps of at most step.
    void ExpectRunUpTo(uint64_t written, uint64_t windowEnd, uint64_t step) {
        const std::lock_guard guard(m_lock);
        uint64_t next = std::max(m_requestedEnd, written);
        for (size_t i = m_checked; i < m_ranges.size(); ++i) {
            const auto [from, length] = m_ranges[i];
            EXPECT_EQ(from, next) << "request " << i << ", written up to " << written;
            EXPECT_GT(length, 0u);
            EXPECT_LE(length, step);
            next = from + length;
        }
        m_requestedEnd = next;
        m_checked = m_ranges.size();
        EXPECT_EQ(next, windowEnd) << "written up to " << written;
    }

  private:
    std::mutex m_lock;
    std::vector<std::pair<uint64_t, uint64_t>> m_ranges;
    size_t m_checked = 0;
    uint64_t m_requestedEnd = 0;
};

TEST(PageWarmer, BringsInTheWindowAheadOfTheWriterAndKeepsTheBytes) {
    ScratchDir dir;
    const std::string path = dir.Path("out");
    const Bytes head = RandomBytes(1088, 1);
    const uint64_t finalSize = head.size() + 3 * PageWarmer::kAhead + 17;
    const auto expectRunUpTo = [&](RequestLog& requests, uint64_t written) {
        struct stat info {};
        ASSERT_EQ(stat(dir.Dir().c_str(), &info), 0);
        requests.ExpectRunUpTo(written, std::min(finalSize, written + PageWarmer::kAhead),
                               PageWarmer::StepFor(info.st_dev));
    };
    RequestLog requests;
    Bytes expected = head;
    {
        MyFile out(path, OpenMode::Write);
        out.Write(head.data(), static_cast<uint32_t>(head.size()));
        PageWarmer warmer(out, finalSize, requests.Hint());
        if (!warmer.Active()) {
            GTEST_SKIP() << "pages are not brought in on this file system";
        }
        EXPECT_EQ(out.Seek(0, 2), static_cast<int64_t>(finalSize));  // the final size at once
        out.Seek(static_cast<int64_t>(head.size()), 0);
        warmer.AwaitWindow();
        expectRunUpTo(requests, head.size());
        ExpectWindowCached(path, head.size());

        uint32_t seed = 2;
        const auto writePiece = [&](uint32_t piece) {
            const Bytes data = RandomBytes(piece, seed++);
            out.Write(data.data(), piece);
            expected.insert(expected.end(), data.begin(), data.end());
            warmer.Written(piece);
            warmer.AwaitWindow();
            expectRunUpTo(requests, expected.size());
        };
        // The third piece is longer than the window: the writer passes the
        // pages brought in, and the next run starts where it is.
        for (const uint32_t piece : {kMiB4 * 4, kMiB4 * 5 + 100, kMiB4 * 10, kMiB4 * 5 - 83}) {
            writePiece(piece);
        }
        writePiece(static_cast<uint32_t>(finalSize - expected.size()));  // nothing past the end
    }
    EXPECT_EQ(ReadFile(path), expected);
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

TEST(PageWarmer, StepsAreNoLargerThanTheDeviceBringsInPerHint) {
    // A sysfs tree of block devices: dev/block/MAJOR:MINOR links to the
    // device, a partition sits inside its disk and has no queue of its own.
    ScratchDir sysfs;
    const auto addDevice = [&](const std::string& path, const std::string& id) {
        std::filesystem::create_directories(sysfs.Path("devices/" + path));
        std::filesystem::create_directories(sysfs.Path("dev/block"));
        std::filesystem::create_directory_symlink("../../devices/" + path,
                                                  sysfs.Path("dev/block/" + id));
    };
    const auto addDisk = [&](const std::string& name, const std::string& id,
                             const std::string& readAheadKb, const std::string& maxSectorsKb) {
        addDevice(name, id);
        std::filesystem::create_directories(sysfs.Path("devices/" + name + "/queue"));
        WriteText(sysfs.Path("devices/" + name + "/queue/read_ahead_kb"), readAheadKb + "\n");
        WriteText(sysfs.Path("devices/" + name + "/queue/max_sectors_kb"), maxSectorsKb + "\n");
    };
    addDisk("loop0", "7:0", "2560", "1280");
    addDisk("vda", "254:0", "128", "4096");
    addDisk("sda", "8:0", "16384", "1280");
    addDisk("nvme0n1", "259:0", "128", "512");
    addDevice("nvme0n1/nvme0n1p1", "259:1");
    WriteText(sysfs.Path("devices/nvme0n1/nvme0n1p1/partition"), "1\n");
    addDisk("odd", "9:0", "0", "126");

    const struct {
        unsigned major, minor;
        uint64_t step;
    } cases[] = {
        {7, 0, 2560ull << 10},            // the read-ahead is the larger
        {254, 0, PageWarmer::kStep},      // the largest request is
        {8, 0, PageWarmer::kStep},        // both beyond a whole step
        {259, 1, 512ull << 10},           // a partition: its disk's limits
        {9, 0, 124ull << 10},             // whole pages only
        {0, 45, PageWarmer::kSmallStep},  // no block device
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageWarmer::StepFor(makedev(c.major, c.minor), sysfs.Dir()), c.step)
            << c.major << ":" << c.minor;
    }
}

TEST(PageWarmer, AWriterThatStopsShortLeavesOnlyWhatItWrote) {
    // A rollback wipes the file: it must not overwrite the final size.
    ScratchDir dir;
    const std::string path = dir.Path("out");
    const Bytes data = RandomBytes(kMiB4 + 5, 1);
    {
        MyFile out(path, OpenMode::Write);
        PageWarmer warmer(out, 16 * kMiB4);
        if (!warmer.Active()) {
            GTEST_SKIP() << "pages are not brought in on this file system";
        }
        out.Write(data.data(), static_cast<uint32_t>(data.size()));
        warmer.Written(data.size());
    }
    EXPECT_EQ(ReadFile(path), data);
}

}  // namespace
