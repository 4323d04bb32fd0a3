/*
 * Runs a writer thread behind a pool of chunk buffers. The constructor fills the free list and
 * starts Run. Take hands out free buffers, and Write queues them in m_pending. Run writes each
 * queued chunk outside the lock and reports its size to the FlushBehind. It then puts the buffer
 * back on the free list, so buffers circulate between caller and thread. The first write failure
 * is kept in m_error, and Take and Finish raise it.
 */
#include "engine/chunks/ChunkRing.h"

#include "engine/chunks/FlushBehind.h"
#include "engine/files/MyFile.h"

ChunkRing::ChunkRing(MyFile& file, FlushBehind& flush, int buffers) : m_file(file), m_flush(flush) {
    for (int i = 0; i < buffers; ++i) {
        m_buffers.push_back(std::make_unique<ChunkBuffer>());
        m_free.push_back(m_buffers.back()->Data());
    }
    m_thread = std::thread(&ChunkRing::Run, this);
}

ChunkRing::~ChunkRing() {
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

unsigned char* ChunkRing::Take() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return !m_free.empty() || m_error; });
    if (m_error) {
        std::rethrow_exception(m_error);
    }
    unsigned char* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void ChunkRing::Write(unsigned char* buffer, uint32_t count) {
    {
        const std::lock_guard guard(m_lock);
        m_pending.emplace_back(buffer, count);
    }
    m_changed.notify_all();
}

void ChunkRing::Return(unsigned char* buffer) {
    {
        const std::lock_guard guard(m_lock);
        m_free.push_back(buffer);
    }
    m_changed.notify_all();
}

void ChunkRing::Finish() {
    std::unique_lock guard(m_lock);
    // Run pops a chunk before writing it, so an empty queue alone does not mean written: m_writing
    // covers the chunk in flight.
    m_changed.wait(guard, [this] { return (m_pending.empty() && !m_writing) || m_error; });
    if (m_error) {
        std::rethrow_exception(m_error);
    }
}

void ChunkRing::Run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || !m_pending.empty(); });
        // Stopping is checked before the queue, so chunks still queued at destruction are dropped
        // unwritten.
        if (m_stopping) {
            return;
        }
        const auto [buffer, count] = m_pending.front();
        m_pending.pop_front();
        // After a failure, later chunks are skipped but their buffers still return to the free
        // list.
        if (!m_error) {
            m_writing = true;
            // Unlocked during the write so the caller can take, fill and queue other buffers
            // meanwhile.
            guard.unlock();
            std::exception_ptr error;
            try {
                m_file.Write(buffer, count);
                m_flush.Written(count);
            } catch (...) {
                error = std::current_exception();
            }
            guard.lock();
            m_writing = false;
            // Only the first failure is kept.
            if (error && !m_error) {
                m_error = error;
            }
        }
        m_free.push_back(buffer);
        m_changed.notify_all();
    }
}
