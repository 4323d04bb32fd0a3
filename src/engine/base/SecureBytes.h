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

// The same for a large buffer of which perhaps only a part was used: only its
// pages that are in memory are overwritten. A page that is not was never
// written (or is in swap, out of a wipe's reach); overwriting it would only
// bring in a zeroed page to overwrite it again.
void WipeResidentMemory(void* data, size_t length);

}  // namespace platform
