#include "engine/base/SecureBytes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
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
    size_t used = bytes.size();
};

}  // namespace

void FillRandom(void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    thread_local RandomReserve reserve;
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

}  // namespace platform
