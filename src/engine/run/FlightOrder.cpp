/*
 * Keeps, under one mutex, the state through which files processed on their own threads wait on
 * each other: turns to rename, names held by earlier files, room for chunk buffers, and the stop
 * that follows a break. Every wait goes through AwaitFor, and every change of state calls Changed,
 * which wakes only the waiters it lets go on. The run's thread waits in AwaitNews on a lock of its
 * own, woken by Notify, which Ended calls.
 */
#include "engine/run/FlightOrder.h"

#include <algorithm>
#include <chrono>

#include "engine/chunks/ChunkBuffer.h"
#include "engine/format/MyFileHeader.h"

namespace {

// Steps over no more than this go without asking for room.
constexpr uint64_t kSmallData = 64 * 1024;

}  // namespace

uint64_t FlightOrder::DataCost(uint64_t bytes) {
    if (bytes <= kSmallData) {
        return 0;
    }
    // Over one chunk a step takes a whole chain's room, whatever its size; below that, if bytes
    // plus the header come to 100,100, they round to 102,400 and the cost is 204,800.
    if (bytes > ChunkBuffer::kSize) {
        return kChainData;
    }
    // A buffer for the data, one for the result, rounded to pages.
    return 2 * ((bytes + MyFileHeader::kHeaderBytes + 4095) / 4096 * 4096);
}

// A chains of 0 counts as 1; with 2 the budget is 32 MiB.
FlightOrder::FlightOrder(bool finishInTurn, unsigned chains)
    : m_finishInTurn(finishInTurn), m_dataBudget(std::max(1u, chains) * kChainData) {}

void FlightOrder::AwaitFor(std::unique_lock<std::mutex>& guard, size_t index,
                           const std::function<bool()>& ready) {
    // The waiter lives on this frame and leaves m_waiters before return, so Changed never reaches
    // one that is gone; a stop covering index also makes it ready, which frees every later file.
    Waiter waiter{[&] { return ready() || IsStopped(index); }, {}};
    if (!waiter.ready()) {
        const auto position = m_waiters.insert(m_waiters.end(), &waiter);
        // The wait gives up guard while asleep and checks ready again on each wake, so a wake that
        // comes too early does no harm.
        waiter.wake.wait(guard, waiter.ready);
        m_waiters.erase(position);
    }
    // Checked even when ready() held, so a file after the stop raises rather than going on.
    if (IsStopped(index)) {
        throw *m_stopError;
    }
}

void FlightOrder::Changed() {
    for (Waiter* waiter : m_waiters) {
        if (waiter->ready()) {
            waiter->wake.notify_one();
        }
    }
}

void FlightOrder::AwaitTurn(size_t index) {
    std::unique_lock guard(m_lock);
    AwaitFor(guard, index, [&] { return m_turn >= index; });
}

bool FlightOrder::TurnCame(size_t index) {
    const std::lock_guard guard(m_lock);
    return m_turn >= index;
}

void FlightOrder::PassTurn(size_t index) {
    const std::lock_guard guard(m_lock);
    // Example: with m_turn 0, passing 2 only stores it; passing 0 moves m_turn to 1; passing 1
    // moves it to 2, then 3. An index already below m_turn leaves it where it is.
    m_passed.insert(index);
    while (!m_passed.empty() && *m_passed.begin() <= m_turn) {
        m_turn = std::max(m_turn, *m_passed.begin() + 1);
        m_passed.erase(m_passed.begin());
    }
    Changed();
}

void FlightOrder::AwaitEndedBefore(size_t index) {
    std::unique_lock guard(m_lock);
    AwaitFor(guard, index, [&] { return m_endedBelow >= index; });
}

void FlightOrder::AwaitNames(size_t index, const std::vector<std::string>& names) {
    std::unique_lock guard(m_lock);
    AwaitFor(guard, index, [&] {
        if (m_finishInTurn) {
            return m_endedBelow >= index;
        }
        // m_held is ordered by index, so the scan stops at the first holder not before index.
        for (const auto& [holder, held] : m_held) {
            if (holder >= index) {
                break;
            }
            for (const std::string& name : names) {
                if (std::find(held.begin(), held.end(), name) != held.end()) {
                    return false;
                }
            }
        }
        return true;
    });
}

void FlightOrder::Hold(size_t index, const std::vector<std::string>& names) {
    const std::lock_guard guard(m_lock);
    m_held[index] = names;
    // Each holding takes a fresh mark, higher than every mark Look has handed out so far.
    m_holdings.push_back(Holding{++m_mark, index, names, false});
}

void FlightOrder::HoldAll(size_t index) {
    const std::lock_guard guard(m_lock);
    m_holdings.push_back(Holding{++m_mark, index, {}, true});
}

uint64_t FlightOrder::Look(size_t index) {
    const std::lock_guard guard(m_lock);
    m_looking.emplace(m_mark, index);
    return m_mark;
}

bool FlightOrder::MayHaveChanged(size_t index, uint64_t mark,
                                 const std::vector<std::string>& names) {
    const std::lock_guard guard(m_lock);
    for (const Holding& holding : m_holdings) {
        // Holdings made at or before the look, and those of files not before index, cannot have
        // changed what it saw.
        if (holding.mark <= mark || holding.index >= index) {
            continue;
        }
        if (holding.all) {
            return true;
        }
        for (const std::string& name : names) {
            if (std::find(holding.names.begin(), holding.names.end(), name) !=
                holding.names.end()) {
                return true;
            }
        }
    }
    return false;
}

void FlightOrder::Ended(size_t index, const std::optional<ErrorHandler>& brokenBy) {
    // Taken before m_endedBelow moves on.
    bool first = false;  // the first file not ended before: the releaser can go on
    {
        const std::lock_guard guard(m_lock);
        m_held.erase(index);
        for (auto it = m_looking.begin(); it != m_looking.end(); ++it) {
            if (it->second == index) {
                m_looking.erase(it);
                break;
            }
        }
        // Holdings no file still looking can be concerned with.
        const uint64_t oldest = m_looking.empty() ? m_mark : m_looking.begin()->first;
        while (!m_holdings.empty() && m_holdings.front().mark <= oldest) {
            m_holdings.pop_front();
        }
        m_ended.insert(index);
        first = index == m_endedBelow;
        // Example: with m_endedBelow 2 and 3 already ended, ending 2 moves it to 4.
        while (!m_ended.empty() && *m_ended.begin() == m_endedBelow) {
            m_ended.erase(m_ended.begin());
            ++m_endedBelow;
        }
        // Only the lowest broken index is kept, with its error.
        if (brokenBy && (!m_stoppedAt || index < *m_stoppedAt)) {
            m_stoppedAt = index;
            m_stopError = *brokenBy;
        }
        Changed();
    }
    if (first || brokenBy) {
        Notify();
    }
}

void FlightOrder::AcquireData(size_t index, uint64_t bytes) {
    std::unique_lock guard(m_lock);
    // Waiters are served lowest index first, so a later file cannot take room ahead of an earlier
    // one.
    m_dataWaiting.insert(index);
    try {
        AwaitFor(guard, index, [&] { return *m_dataWaiting.begin() == index && Fits(bytes); });
    } catch (const ErrorHandler&) {
        m_dataWaiting.erase(index);
        Changed();
        throw;
    }
    m_dataWaiting.erase(index);
    m_dataHeld += bytes;
    Changed();
}

void FlightOrder::ReleaseData(uint64_t bytes) {
    const std::lock_guard guard(m_lock);
    m_dataHeld -= bytes;
    Changed();
}

bool FlightOrder::DataFits(uint64_t bytes) {
    const std::lock_guard guard(m_lock);
    return Fits(bytes);
}

void FlightOrder::Break(const ErrorHandler& error) {
    const std::lock_guard guard(m_lock);
    if (!m_break) {
        m_break = error;
        m_broken = true;
    }
}

void FlightOrder::CheckBreak() {
    // The atomic flag lets each Idle skip the lock until there is a break; the error itself is
    // read under the lock.
    if (!m_broken) {
        return;
    }
    const std::lock_guard guard(m_lock);
    throw *m_break;
}

std::optional<size_t> FlightOrder::StoppedAt() {
    const std::lock_guard guard(m_lock);
    return m_stoppedAt;
}

void FlightOrder::Notify() {
    {
        const std::lock_guard guard(m_newsLock);
        // The flag keeps a Notify that comes before AwaitNews waits, and merges several into one
        // wake.
        m_hasNews = true;
    }
    m_news.notify_one();
}

void FlightOrder::AwaitNews(int timeoutMilliseconds) {
    std::unique_lock guard(m_newsLock);
    m_news.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds),
                    [this] { return m_hasNews; });
    // Cleared after a timeout too.
    m_hasNews = false;
}
