/*
 * Hands out page-aligned data buffers and recycles full-size ones through a process-wide keeper,
 * so repeated passes reuse memory. A requested capacity rounds up to whole 4096-byte pages. Only a
 * result equal to kSize goes through the keeper; any other size is allocated and freed directly.
 * The keeper's vector is guarded by its mutex, so buffers may be taken and returned from different
 * threads.
 */
#include "ChunkBuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "ErrorHandler.h"

namespace {

constexpr std::size_t kAlignment = 4096;

// The kept buffers; freed at exit. No buffer outlives the run's objects.
struct Keeper {
    Keeper() = default;
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() {
        for (unsigned char* data : kept) {
            std::free(data);
        }
    }

    std::mutex lock;
    std::vector<unsigned char*> kept;
};

Keeper& TheKeeper() {
    static Keeper keeper;
    return keeper;
}

}  // namespace

ChunkBuffer::ChunkBuffer(uint32_t capacity) {
    // For example, 1 rounds to 4096, 0 also becomes 4096 through the max, and 4194304 stays
    // 4194304 and so counts as whole.
    const std::size_t rounded =
        std::max<std::size_t>(1, (std::size_t{capacity} + kAlignment - 1) / kAlignment) *
        kAlignment;
    m_whole = rounded == kSize;
    if (!m_whole) {
        m_data = static_cast<unsigned char*>(std::aligned_alloc(kAlignment, rounded));
        if (m_data == nullptr) {
            throw ErrorHandler(ENOMEM, "Out of memory!");
        }
        return;
    }
    Keeper& keeper = TheKeeper();
    {
        const std::lock_guard guard(keeper.lock);
        if (!keeper.kept.empty()) {
            m_data = keeper.kept.back();
            keeper.kept.pop_back();
            return;
        }
    }
    m_data = static_cast<unsigned char*>(std::aligned_alloc(kAlignment, kSize));
    if (m_data == nullptr) {
        throw ErrorHandler(ENOMEM, "Out of memory!");
    }
}

ChunkBuffer::~ChunkBuffer() {
    if (!m_whole) {
        std::free(m_data);
        return;
    }
    Keeper& keeper = TheKeeper();
    {
        const std::lock_guard guard(keeper.lock);
        // At most kKept buffers stay parked and any further ones are freed. If push_back throws,
        // the buffer falls through to the free below instead of being lost.
        if (keeper.kept.size() < static_cast<std::size_t>(kKept)) {
            try {
                keeper.kept.push_back(m_data);
                return;
            } catch (const std::bad_alloc&) {
                // Not kept then: freed below.
            }
        }
    }
    std::free(m_data);
}
