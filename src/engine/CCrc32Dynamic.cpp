/*
 * Computes zlib's CRC-32 in steps. Init seeds the optional register only when no checksum is
 * running, Update folds bytes in, and Final returns the value and clears the register. FileCrc32
 * streams a descriptor through one ChunkBuffer. MyFile::GetCrc32 rewinds a read-mode file before
 * and after that pass and caches the result in m_crc.
 */
#include "CCrc32Dynamic.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#include "ChunkBuffer.h"
#include "MyFile.h"
#include "MyStream.h"

void CCrc32Dynamic::Init() {
    if (!m_running) {
        m_running = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    }
}

void CCrc32Dynamic::Update(const void* data, uint32_t length) {
    Init();
    m_running = static_cast<uint32_t>(
        crc32(*m_running, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

uint32_t CCrc32Dynamic::Final() {
    const uint32_t value = m_running.value_or(0);
    // Clearing the register makes the next Init or Update start a new checksum instead of
    // extending this one.
    m_running.reset();
    return value;
}

uint32_t CCrc32Dynamic::FileCrc32(int fd, MyStream* stream) {
    Init();
    const ChunkBuffer buffer;
    static_assert(ChunkBuffer::kSize == kChunkSize);
    for (;;) {
        ssize_t got = 0;
        do {
            got = ::read(fd, buffer.Data(), kChunkSize);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            break;
        }
        if (stream != nullptr) {
            stream->Idle(400, 1);
        }
        Update(buffer.Data(), static_cast<uint32_t>(got));
    }
    return Final();
}

uint32_t MyFile::GetCrc32(MyStream* stream) {
    // Only a file open for reading is hashed; otherwise the cached m_crc is returned unchanged.
    if (IsOpen() && m_mode == OpenMode::Read) {
        Seek(0, 0);
        m_crc = CCrc32Dynamic().FileCrc32(Descriptor(), stream);
        Seek(0, 0);
    }
    return m_crc;
}
