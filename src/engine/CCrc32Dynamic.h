#pragma once

#include <cstdint>
#include <optional>

class MyStream;

// The standard CRC-32 (ISO 3309, zlib: reflected 0xEDB88320, register all
// ones, final complement) as the number the encrypted format stores.
class CCrc32Dynamic {
  public:
    // Starts a checksum, or continues the running one.
    void Init();
    void Update(const void* data, uint32_t length);
    // Finishes the running checksum and returns it; 0 when none was running.
    uint32_t Final();

    // Checksum of everything readable from the descriptor's current position
    // on, in 4 MiB chunks, with stream->Idle(400, 1) per chunk. A failing read
    // ends the pass quietly: the result covers what was read before it.
    uint32_t FileCrc32(int fd, MyStream* stream);

    static constexpr uint32_t kChunkSize = 4194304;

  private:
    std::optional<uint32_t> m_running;  // the zlib register between Init and Final
};
