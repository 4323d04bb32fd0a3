#include "engine/filters/WipedHeap.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/SecureBytes.h"

namespace {

// The size is kept in front of the memory handed out, in a header as large
// as malloc's alignment, so that the memory keeps that alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

void* WipedAllocate(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(-1) - kHeader) {
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kHeader + size));
    if (block == nullptr) {
        return nullptr;
    }
    std::memcpy(block, &size, sizeof size);
    return block + kHeader;
}

void WipedFree(void* data) noexcept {
    if (data == nullptr) {
        return;
    }
    unsigned char* block = static_cast<unsigned char*>(data) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    // The libraries allocate for the largest input (bzip2's 900k blocks):
    // what a small file never used is not brought in to be overwritten.
    platform::WipeResidentMemory(data, size);
    std::free(block);
}
