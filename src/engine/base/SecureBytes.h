#pragma once

#include <cstddef>

// Bytes that must not be guessed or left behind: filler and wipe patterns
// from the operating system's random source, and memory cleared of secrets.
namespace platform {

// Fills the buffer from the operating system's random source; small pieces
// come from bytes the calling thread read ahead from it.
void FillRandom(void* buffer, size_t length);

// Overwrites memory that held a secret; never optimised away.
void WipeMemory(void* data, size_t length);

}  // namespace platform
