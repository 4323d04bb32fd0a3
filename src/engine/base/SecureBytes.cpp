/*
 * Supplies random bytes and wipes memory. Small requests are served from a per-thread reserve of
 * 4096 bytes refilled from getrandom, and large ones go straight to the source. WipeResidentMemory
 * zeroes a large buffer but skips whole pages that mincore reports as not in memory, so the wipe
 * doesn't pull swapped-out or untouched pages back in.
 */
#include "engine/base/SecureBytes.h"

#include <sys/mman.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "engine/base/ErrorHandler.h"

namespace platform {

namespace {

void ReadRandomSource(unsigned char* out, size_t length) {
    while (length > 0) {
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ErrorHandler(errno, "Unable to read the system's random source.");
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
}

// Random bytes read ahead from the system's source, one store per thread: a
// file takes filler in several small pieces.
struct RandomReserve {
    std::array<unsigned char, 4096> bytes;
    // The reserve starts fully used, so the first small request fills it.
    size_t used = bytes.size();
};

}  // namespace

void FillRandom(void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    thread_local RandomReserve reserve;
    // Requests of 2048 bytes or more bypass the reserve, so a refill throws away fewer than 2048
    // unused bytes.
    if (length >= reserve.bytes.size() / 2) {
        ReadRandomSource(out, length);
        return;
    }
    if (reserve.bytes.size() - reserve.used < length) {
        ReadRandomSource(reserve.bytes.data(), reserve.bytes.size());
        reserve.used = 0;
    }
    std::memcpy(out, reserve.bytes.data() + reserve.used, length);
    // Each byte is handed out once.
    explicit_bzero(reserve.bytes.data() + reserve.used, length);
    reserve.used += length;
}

void WipeMemory(void* data, size_t length) {
    if (data != nullptr && length > 0) {
        explicit_bzero(data, length);
    }
}

void WipeResidentMemory(void* data, size_t length) {
    constexpr uintptr_t kPage = 4096;
    constexpr size_t kStep = 256;  // pages asked about at a time
    auto* bytes = static_cast<unsigned char*>(data);
    const auto address = reinterpret_cast<uintptr_t>(data);
    // The pages the buffer shares with its neighbours are in memory anyway.
    const size_t head = std::min<size_t>(length, (kPage - address % kPage) % kPage);
    const size_t whole = (length - head) / kPage * kPage;
    WipeMemory(bytes, head);
    WipeMemory(bytes + head + whole, length - head - whole);
    unsigned char resident[kStep];
    for (size_t offset = head; offset < head + whole; offset += kStep * kPage) {
        const size_t span = std::min(head + whole - offset, kStep * kPage);
        // If mincore fails, the whole span is wiped.
        if (mincore(bytes + offset, span, resident) != 0) {
            WipeMemory(bytes + offset, span);
            continue;
        }
        for (size_t page = 0; page * kPage < span; ++page) {
            // Bit 0 of each entry marks a resident page; a page that is not resident is left
            // untouched.
            if ((resident[page] & 1) != 0) {
                WipeMemory(bytes + offset + page * kPage, kPage);
            }
        }
    }
}

}  // namespace platform
