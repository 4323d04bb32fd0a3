#pragma once

#include <cstdint>
#include <optional>

#include "ChunkBuffer.h"

class MyFile;

// Writes the chunks of one pass to a file, in order, from an offset on; the
// file position follows the bytes accepted. With direct, whole 4 KiB blocks
// go from an aligned staging buffer straight to the disk (O_DIRECT), past the
// page cache: on some machines filling fresh page-cache pages costs more than
// the cipher, and the flush at the end has nothing left to write. The ragged
// first and last block are written normally. Where direct writes are refused
// (a file system without them) or fail, writing goes on normally, and each
// normal write is started towards the disk at once. Errors raise like
// MyFile::Write.
class ChunkWriter {
  public:
    ChunkWriter(MyFile& file, uint64_t offset, bool direct);
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    void Write(const unsigned char* data, uint32_t count);
    // Writes what is staged. REQUIRES: called once, after the last Write.
    void Finish();

  private:
    // Writes the staged bytes, the whole blocks directly when possible.
    void WriteStaged(bool all);
    void WriteNormally(const unsigned char* data, uint32_t count, uint64_t offset);
    bool SetDirect(bool on);

    MyFile& m_file;
    uint64_t m_offset;  // of the next byte accepted
    bool m_direct;
    bool m_directOn = false;  // O_DIRECT currently set on the descriptor
    std::optional<ChunkBuffer> m_staging;
    uint64_t m_stagedFrom = 0;  // file offset of the first staged byte, block aligned
    uint32_t m_staged = 0;
};
