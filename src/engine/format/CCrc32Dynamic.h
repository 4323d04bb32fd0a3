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
    std::optional<uint32_t> m_running;  // the CRC-32 so far, between Init and Final
};

namespace checksum {

// The CRC-32 of data continued from crc, the CRC-32 of the data before it (0
// at the start): ISA-L's crc32_gzip_refl where the build has it, else zlib's
// crc32. Both compute the same standard CRC-32.
uint32_t Crc32(uint32_t crc, const void* data, uint32_t length);
// The same through zlib alone, whatever the build: the reference.
uint32_t Crc32Zlib(uint32_t crc, const void* data, uint32_t length);
// Whether Crc32 uses ISA-L.
bool UsesIsal();

}  // namespace checksum
