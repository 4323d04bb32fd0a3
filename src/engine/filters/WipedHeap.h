#pragma once

#include <cstddef>

// Memory for the compression libraries' own buffers: their windows and blocks
// hold the plaintext of the file at work, so each allocation is wiped before
// it goes back to the heap. Both calls are safe to hand to C code.

// size bytes, aligned as malloc aligns; nullptr when there is no memory.
void* WipedAllocate(std::size_t size) noexcept;
// Wipes and frees what WipedAllocate returned; nothing for nullptr.
void WipedFree(void* data) noexcept;
