#pragma once

#include <cstddef>
#include <cstdint>

// A buffer for file data, page aligned: one 4 MiB chunk, or less for a file
// that needs less. Released chunk-sized buffers are kept for the next user
// (up to kKept of them), so that a run over many files does not allocate,
// fault in and give back 4 MiB per buffer and file. Whatever a buffer held
// is wiped when its memory goes back to the system: at its release when it
// is not kept, at the program's end when it is.
class ChunkBuffer {
  public:
    static constexpr uint32_t kSize = 4194304;
    static constexpr int kKept = 6;

    // A buffer of capacity bytes rounded up to whole pages: a kept one when
    // that makes kSize, else a new one. Its contents are
    // undefined. Raises ErrorHandler(ENOMEM, "Out of memory!") when none can
    // be had.
    explicit ChunkBuffer(uint32_t capacity = kSize);
    ~ChunkBuffer();
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;

    unsigned char* Data() const { return m_data; }
    char* Chars() const { return reinterpret_cast<char*>(m_data); }

  private:
    unsigned char* m_data = nullptr;
    std::size_t m_size;  // kSize for a buffer to keep when released
};
