/*
 * Counts written bytes and has a thread flush the file every kStep bytes. Written raises a request
 * flag, and Run clears it and calls fdatasync outside the lock. Finish waits until no request is
 * pending or running, then raises if any flush failed.
 */
#include "engine/chunks/FlushBehind.h"

#include <unistd.h>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"

FlushBehind::FlushBehind(MyFile& file, bool enabled, uint64_t finalSize) : m_file(file) {
    if (enabled) {
        if (finalSize > 0) {
            m_warmer.emplace(file, finalSize);
        }
        m_thread = std::thread(&FlushBehind::Run, this);
    }
}

FlushBehind::~FlushBehind() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void FlushBehind::Written(uint64_t count) {
    if (!m_thread.joinable()) {
        return;
    }
    if (m_warmer) {
        m_warmer->Written(count);
    }
    m_sinceRequest += count;
    // With kStep at 64 MiB and 4 MiB chunks, every sixteenth call asks for a flush.
    if (m_sinceRequest < kStep) {
        return;
    }
    m_sinceRequest = 0;
    {
        const std::lock_guard guard(m_lock);
        m_requested = true;
    }
    m_changed.notify_all();
}

void FlushBehind::Finish() {
    if (!m_thread.joinable()) {
        return;
    }
    std::unique_lock guard(m_lock);
    // m_flushing is needed because Run clears m_requested before its flush starts.
    m_changed.wait(guard, [this] { return !m_requested && !m_flushing; });
    if (m_failed) {
        throw ErrorHandler(kWriteFailed, "Unable to write file " + m_file.m_path + "(disk full?)");
    }
}

void FlushBehind::Run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || m_requested; });
        // A request still pending at destruction is not flushed.
        if (m_stopping) {
            return;
        }
        // A flag, not a count: requests made during a running flush merge into one.
        m_requested = false;
        m_flushing = true;
        guard.unlock();
        const bool flushed = fdatasync(m_file.Descriptor()) == 0;
        guard.lock();
        // A failure sticks: later successful flushes do not clear it.
        m_failed = m_failed || !flushed;
        m_flushing = false;
        m_changed.notify_all();
    }
}
