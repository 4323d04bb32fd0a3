/*
 * Runs one job at a time, either on a thread of its own or inline in Start. Start publishes the
 * job in m_job, and Run runs it outside the lock. Run then stores its error and clears m_job,
 * which is what Wait waits for. Inline, Wait finds no job and raises the error Start kept.
 */
#include "engine/chunks/ChunkWorker.h"

#include <utility>

ChunkWorker::ChunkWorker(bool threaded) {
    if (threaded) {
        m_thread = std::thread(&ChunkWorker::Run, this);
    }
}

ChunkWorker::~ChunkWorker() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        std::unique_lock guard(m_lock);
        // A job may use the caller's buffers: it must end before they go.
        m_changed.wait(guard, [this] { return !m_job; });
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ChunkWorker::Start(std::function<void()> job) {
    if (!m_thread.joinable()) {
        try {
            job();
        } catch (...) {
            m_error = std::current_exception();
        }
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        m_job = std::move(job);
    }
    m_changed.notify_all();
}

void ChunkWorker::Wait() {
    std::exception_ptr error;
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return !m_job; });
        // Cleared so that a later Wait does not raise the same error again.
        error = std::exchange(m_error, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

void ChunkWorker::Run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || m_job; });
        if (m_stopping) {
            return;
        }
        guard.unlock();
        std::exception_ptr error;
        try {
            m_job();
        } catch (...) {
            error = std::current_exception();
        }
        guard.lock();
        // Overwritten, not merged: only the latest job's outcome is kept.
        m_error = error;
        m_job = nullptr;
        m_changed.notify_all();
    }
}
