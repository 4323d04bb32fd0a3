/*
 * Overwrites an open file in place, pass after pass, with three blocks of kWipeBlock bytes: zeros,
 * 0xFF bytes, and random bytes that are filled once and reused for every pass. Each pattern starts
 * again at position 0 and covers m_fullSize bytes block by block through WriteAll. It is flushed
 * with fdatasync before the next pattern starts, and progress goes to the optional stream before
 * each block.
 */
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/base/SecureBytes.h"
#include "engine/files/MyFile.h"

namespace {

constexpr uint32_t kWipeBlock = 65536;

// Loops until every byte is written: a write cut short by a signal is retried, a partial write
// continues after what it wrote, and a write of zero bytes is raised as ENOSPC because errno says
// nothing then.
void WriteAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t put = ::write(fd, data, length);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            throw ErrorHandler(put < 0 ? errno : ENOSPC, "Writing on wiping.");
        }
        data += put;
        length -= static_cast<size_t>(put);
    }
}

}  // namespace

void MyFile::Wipe(MyStream* stream, uint32_t passes) {
    std::array<std::vector<unsigned char>, 3> patterns;
    try {
        patterns[0].assign(kWipeBlock, 0x00);
        patterns[1].assign(kWipeBlock, 0xFF);
        patterns[2].resize(kWipeBlock);
    } catch (const std::bad_alloc&) {
        throw ErrorHandler(ENOMEM, "Out of memory!");
    }
    platform::FillRandom(patterns[2].data(), kWipeBlock);

    // The progress total counts every byte of every pattern of every pass: a 100,000-byte file
    // wiped twice gives 100,000 × 3 × 2 = 600,000.
    const uint64_t total = m_fullSize * patterns.size() * passes;
    uint64_t done = 0;
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (const auto& pattern : patterns) {
            Seek(0, 0);
            // An empty file writes nothing here, and the check below does not flush it either;
            // passes of 0 does no work at all.
            for (uint64_t written = 0; written < m_fullSize;) {
                if (stream != nullptr) {
                    stream->StepProgress(done, total);
                    stream->Idle(400, 1);
                }
                // The last block of a pattern is the remainder: for 100,000 bytes, 65,536 bytes
                // and then 34,464.
                const auto count =
                    static_cast<size_t>(std::min<uint64_t>(kWipeBlock, m_fullSize - written));
                WriteAll(Descriptor(), pattern.data(), count);
                written += count;
                done += count;
            }
            // Each overwrite must reach the disk, or the page cache keeps only the last.
            if (m_fullSize > 0 && fdatasync(Descriptor()) != 0) {
                throw ErrorHandler(errno, "Writing on wiping.");
            }
        }
    }
}
