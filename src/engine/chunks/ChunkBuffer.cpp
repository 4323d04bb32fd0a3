#include "engine/chunks/ChunkBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/SecureBytes.h"

namespace {

constexpr std::size_t kPage = 4096;
// From this size on a buffer of its own is mapped and unmapped directly: freed
// to the heap, it could stay resident to the end of the run.
constexpr std::size_t kMappedFrom = 128 * 1024;

// Gives a buffer back to the system, wiped first: it held the plaintext of a
// file. A buffer kept for the next user is wiped only when it goes, so that a
// run over many files pays nothing per file.
void Release(unsigned char* data, std::size_t size) {
    if (size >= kMappedFrom) {
        platform::WipeResidentMemory(data, size);
        munmap(data, size);
    } else {
        platform::WipeMemory(data, size);
        std::free(data);
    }
}

// The kept chunk-sized buffers; wiped and freed at exit. No buffer outlives
// the run's objects.
struct Keeper {
    Keeper() = default;
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() {
        for (unsigned char* data : kept) {
            Release(data, ChunkBuffer::kSize);
        }
    }

    std::mutex lock;
    std::vector<unsigned char*> kept;
};

Keeper& TheKeeper() {
    static Keeper keeper;
    return keeper;
}

unsigned char* Allocate(std::size_t size) {
    void* data = nullptr;
    if (size >= kMappedFrom) {
        data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = data == MAP_FAILED ? nullptr : data;
    } else {
        data = std::aligned_alloc(kPage, size);
    }
    if (data == nullptr) {
        throw ErrorHandler(ENOMEM, "Out of memory!");
    }
    return static_cast<unsigned char*>(data);
}

}  // namespace

ChunkBuffer::ChunkBuffer(uint32_t capacity)
    : m_size(std::max<std::size_t>(1, (std::size_t{capacity} + kPage - 1) / kPage) * kPage) {
    // A kept buffer serves whoever fits in it: it is in memory already.
    if (m_size <= kSize && m_size >= kMappedFrom) {
        Keeper& keeper = TheKeeper();
        const std::lock_guard guard(keeper.lock);
        if (!keeper.kept.empty()) {
            m_data = keeper.kept.back();
            keeper.kept.pop_back();
            m_size = kSize;
            return;
        }
    }
    if (m_size == kSize || (m_size < kSize && m_size >= kMappedFrom)) {
        m_size = kSize;  // worth keeping afterwards
    }
    m_data = Allocate(m_size);
}

ChunkBuffer::~ChunkBuffer() {
    if (m_size == kSize) {
        Keeper& keeper = TheKeeper();
        const std::lock_guard guard(keeper.lock);
        if (keeper.kept.size() < static_cast<std::size_t>(kKept)) {
            try {
                keeper.kept.push_back(m_data);
                return;
            } catch (const std::bad_alloc&) {
                // Not kept then: released below.
            }
        }
    }
    Release(m_data, m_size);
}
