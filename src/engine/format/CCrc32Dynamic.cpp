#include "engine/format/CCrc32Dynamic.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <optional>

#include "engine/base/MyStream.h"
#include "engine/chunks/ChunkBuffer.h"
#include "engine/chunks/ChunkWorker.h"
#include "engine/files/MyFile.h"

#ifdef QV_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace checksum {

uint32_t Crc32Zlib(uint32_t crc, const void* data, uint32_t length) {
    return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), length));
}

uint32_t Crc32(uint32_t crc, const void* data, uint32_t length) {
#ifdef QV_HAVE_ISAL
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), length);
#else
    return Crc32Zlib(crc, data, length);
#endif
}

bool UsesIsal() {
#ifdef QV_HAVE_ISAL
    return true;
#else
    return false;
#endif
}

}  // namespace checksum

void CCrc32Dynamic::Init() {
    if (!m_running) {
        m_running = 0;
    }
}

void CCrc32Dynamic::Update(const void* data, uint32_t length) {
    Init();
    m_running = checksum::Crc32(*m_running, data, length);
}

uint32_t CCrc32Dynamic::Final() {
    const uint32_t value = m_running.value_or(0);
    m_running.reset();
    return value;
}

namespace {

// From this size on, the two halves of a file are checksummed at once.
constexpr uint64_t kSplitSize = 4ull * CCrc32Dynamic::kChunkSize;

ssize_t ReadChunk(int fd, unsigned char* into, size_t count) {
    ssize_t got = 0;
    do {
        got = ::read(fd, into, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

// The checksum of a file from offset on, read with pread so that it leaves
// the file position alone. Ends quietly at the first failing read, and with
// no useful result once stop is set.
struct TailChecksum {
    uint32_t crc = 0;
    uint64_t length = 0;
    uint32_t chunks = 0;
};

TailChecksum ChecksumFrom(int fd, off_t offset, unsigned char* buffer,
                          const std::atomic<bool>& stop) {
    TailChecksum tail;
    uint32_t crc = 0;
    while (!stop) {
        ssize_t got = 0;
        do {
            got = ::pread(fd, buffer, CCrc32Dynamic::kChunkSize,
                          offset + static_cast<off_t>(tail.length));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            break;
        }
        crc = checksum::Crc32(crc, buffer, static_cast<uint32_t>(got));
        tail.length += static_cast<uint64_t>(got);
        ++tail.chunks;
    }
    tail.crc = crc;
    return tail;
}

}  // namespace

uint32_t CCrc32Dynamic::FileCrc32(int fd, MyStream* stream) {
    Init();
    const ChunkBuffer buffer;
    static_assert(ChunkBuffer::kSize == kChunkSize);
    const auto idle = [stream] {
        if (stream != nullptr) {
            stream->Idle(400, 1);
        }
    };

    // A large file is read in two halves at once, the second by a helper
    // thread; zlib joins the two checksums. The result, the chunks and the
    // final position are those of one pass from the start to the end.
    struct stat info {};
    const off_t start = lseek(fd, 0, SEEK_CUR);
    uint64_t firstHalf = UINT64_MAX;  // read up to here with read(), then join the tail
    if (start >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size - start >= static_cast<off_t>(kSplitSize)) {
        const uint64_t chunks =
            (static_cast<uint64_t>(info.st_size - start) + kChunkSize - 1) / kChunkSize;
        firstHalf = chunks / 2 * kChunkSize;
    }
    const bool split = firstHalf != UINT64_MAX;
    std::optional<ChunkBuffer> tailBuffer;
    if (split) {
        tailBuffer.emplace();
    }
    TailChecksum tail;
    std::atomic<bool> stopTail = false;
    ChunkWorker worker(split);  // after everything its job uses
    if (split) {
        worker.Start([&] {
            tail = ChecksumFrom(fd, start + static_cast<off_t>(firstHalf), tailBuffer->Data(),
                                stopTail);
        });
    }

    uint64_t read = 0;
    bool ended = false;  // a read failed or found the end before firstHalf
    try {
        while (read < firstHalf) {
            const auto wanted =
                static_cast<size_t>(std::min<uint64_t>(kChunkSize, firstHalf - read));
            const ssize_t got = ReadChunk(fd, buffer.Data(), wanted);
            if (got <= 0) {
                ended = true;
                break;
            }
            idle();
            Update(buffer.Data(), static_cast<uint32_t>(got));
            read += static_cast<uint64_t>(got);
        }
    } catch (...) {
        // A break raised at idle: the second half's reader stops at its next
        // chunk, rather than read on to the end while the break waits for it.
        stopTail = true;
        throw;
    }
    if (split) {
        worker.Wait();
        if (!ended) {
            for (uint32_t chunk = 0; chunk < tail.chunks; ++chunk) {
                idle();
            }
            m_running = static_cast<uint32_t>(
                crc32_combine(*m_running, tail.crc, static_cast<z_off_t>(tail.length)));
            lseek(fd, start + static_cast<off_t>(firstHalf + tail.length), SEEK_SET);
        }
    }
    return Final();
}

uint32_t MyFile::GetCrc32(MyStream* stream) {
    if (IsOpen() && m_mode == OpenMode::Read) {
        Seek(0, 0);
        m_crc = CCrc32Dynamic().FileCrc32(Descriptor(), stream);
        Seek(0, 0);
    }
    return m_crc;
}
