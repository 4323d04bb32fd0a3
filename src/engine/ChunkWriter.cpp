/*
 * Writes a sequential stream of bytes to a MyFile, either with ordinary writes or, in direct mode,
 * by staging data in one ChunkBuffer and sending whole 4096-byte blocks with pwrite under
 * O_DIRECT. Write sends the unaligned head normally, stages the rest and flushes whenever the
 * staging buffer fills. Finish flushes the remainder, including a final partial block written
 * normally. SetDirect toggles O_DIRECT on the shared descriptor and records it in m_directOn. A
 * refusal or a short direct write clears m_direct, and everything after that goes through
 * WriteNormally.
 */
#include "ChunkWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "MyFile.h"

namespace {

constexpr uint32_t kBlock = 4096;

}  // namespace

ChunkWriter::ChunkWriter(MyFile& file, uint64_t offset, bool direct)
    : m_file(file), m_offset(offset), m_direct(direct) {
    if (m_direct) {
        m_staging.emplace();
    }
}

void ChunkWriter::Write(const unsigned char* data, uint32_t count) {
    if (!m_direct) {
        WriteNormally(data, count, m_offset);
        m_offset += count;
        return;
    }
    while (count > 0) {
        // WriteStaged or SetDirect may clear m_direct during this loop; from then on the whole
        // remainder goes out in one normal write.
        if (!m_direct) {
            WriteNormally(data, count, m_offset);
            m_offset += count;
            break;
        }
        uint32_t taken = 0;
        // Example: at offset 5000, 3192 bytes are written normally to reach 8192, and staging then
        // starts block aligned.
        if (m_staged == 0 && m_offset % kBlock != 0) {
            // The ragged first block.
            taken = std::min<uint32_t>(count, kBlock - static_cast<uint32_t>(m_offset % kBlock));
            WriteNormally(data, taken, m_offset);
        } else {
            if (m_staged == 0) {
                m_stagedFrom = m_offset;
            }
            taken = std::min(count, ChunkBuffer::kSize - m_staged);
            std::memcpy(m_staging->Data() + m_staged, data, taken);
            m_staged += taken;
        }
        data += taken;
        count -= taken;
        m_offset += taken;
        if (m_staged == ChunkBuffer::kSize) {
            WriteStaged(false);
        }
    }
    // pwrite leaves the descriptor's position alone and normal writes may leave it elsewhere, so
    // it is set explicitly to the next accepted byte.
    m_file.Seek(static_cast<int64_t>(m_offset), 0);
}

void ChunkWriter::Finish() {
    if (m_direct && m_staged > 0) {
        WriteStaged(true);
    }
    m_file.Seek(static_cast<int64_t>(m_offset), 0);
}

void ChunkWriter::WriteStaged(bool all) {
    const unsigned char* data = m_staging->Data();
    uint32_t left = m_staged;
    uint64_t offset = m_stagedFrom;
    // Only whole blocks qualify for O_DIRECT: with 10000 bytes staged this gives 8192, leaving
    // 1808.
    uint32_t blocks = left / kBlock * kBlock;
    if (blocks > 0 && SetDirect(true)) {
        while (blocks > 0) {
            const ssize_t put =
                pwrite(m_file.Descriptor(), data, blocks, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0 || put % kBlock != 0) {
                // Refused or cut short: the rest goes the normal way, which
                // reports a lasting failure.
                m_direct = false;
                break;
            }
            data += put;
            offset += static_cast<uint64_t>(put);
            left -= static_cast<uint32_t>(put);
            blocks -= static_cast<uint32_t>(put);
        }
    }
    // Without all, a tail shorter than a block keeps waiting for more data as long as direct
    // writing is still possible.
    if (left > 0 && (all || !m_direct)) {
        SetDirect(false);
        WriteNormally(data, left, offset);
        left = 0;
    }
    // A partial block stays staged until more data or the end arrives.
    if (left > 0) {
        std::memmove(m_staging->Data(), data, left);
    }
    m_stagedFrom = offset;
    m_staged = left;
}

void ChunkWriter::WriteNormally(const unsigned char* data, uint32_t count, uint64_t offset) {
    if (count == 0) {
        return;
    }
    SetDirect(false);
    m_file.Seek(static_cast<int64_t>(offset), 0);
    m_file.Write(data, count);
    // Only a start: write errors are reported by the flush that follows.
    sync_file_range(m_file.Descriptor(), static_cast<off_t>(offset), count, SYNC_FILE_RANGE_WRITE);
}

bool ChunkWriter::SetDirect(bool on) {
    if (on == m_directOn) {
        return true;
    }
    const int fd = m_file.Descriptor();
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0) {
        if (on) {
            m_direct = false;  // not offered here: write normally from now on
        }
        return false;
    }
    m_directOn = on;
    return true;
}
