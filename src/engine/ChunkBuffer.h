#pragma once

#include <cstdint>

// One 4 MiB buffer for file data, page aligned. Released buffers are kept for
// the next user (up to kKept of them), so a run over many small files does not
// allocate, fault in and give back 4 MiB per buffer and file.
class ChunkBuffer {
  public:
    static constexpr uint32_t kSize = 4194304;
    static constexpr int kKept = 4;

    // Takes a kept buffer or allocates one; its contents are undefined.
    // Raises ErrorHandler(ENOMEM, "Out of memory!") when none can be had.
    ChunkBuffer();
    ~ChunkBuffer();
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    unsigned char* Data() const { return m_data; }
    char* Chars() const { return reinterpret_cast<char*>(m_data); }

  private:
    unsigned char* m_data;
};
