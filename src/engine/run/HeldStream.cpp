/*
 * Collects one file's messages and progress steps under a lock for the run's thread to take, and
 * passes the run's break into the file's Idle and IsBreak. Before Settle the entries wait for
 * Take; after it each one also wakes the run.
 */
#include "engine/run/HeldStream.h"

#include "engine/run/FlightOrder.h"

void HeldStream::Add(Entry entry) {
    {
        const std::lock_guard guard(m_lock);
        m_entries.push_back(std::move(entry));
    }
    // Unsettled entries wait for the file's turn, so the run is not woken for them.
    if (m_settled) {
        m_order.Notify();
    }
}

void HeldStream::Message(const std::string& text, int level, bool append) {
    Add(Entry{false, text, level, append, 0});
}

bool HeldStream::IsBreak() {
    try {
        m_order.CheckBreak();
    } catch (const ErrorHandler&) {
        return true;
    }
    return false;
}

void HeldStream::Progress(uint32_t delta, int32_t /*errorCount*/, int level) {
    Add(Entry{true, {}, level, false, delta});
}

void HeldStream::Idle(int /*hint*/, int /*flag*/) {
    m_order.CheckBreak();
    if (m_atIdle) {
        m_atIdle();
    }
}

void HeldStream::StepProgress(uint64_t done, uint64_t total) {
    {
        const std::lock_guard guard(m_lock);
        m_step = {done, total};
        // Example: with 3 entries held, a step and then a Message leave 4 entries and m_stepAfter
        // 3, so Take drops the step.
        m_stepAfter = m_entries.size();
    }
    if (m_settled) {
        m_order.Notify();
    }
}

HeldStream::Taken HeldStream::Take() {
    const std::lock_guard guard(m_lock);
    Taken taken{std::exchange(m_entries, {}), std::exchange(m_step, std::nullopt)};
    if (m_stepAfter != taken.entries.size()) {
        taken.step.reset();
    }
    return taken;
}

void HeldStream::Discard() {
    const std::lock_guard guard(m_lock);
    m_entries.clear();
    m_step.reset();
}

void HeldStream::Settle() {
    m_settled = true;
    m_order.Notify();
}
