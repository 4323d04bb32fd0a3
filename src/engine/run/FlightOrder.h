#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ErrorHandler.h"

// The order that files processed side by side keep, by their index in the
// file list: whose turn it is to rename a result, which names files that have
// renamed may still change, how much memory the chunk buffers may take (how
// many cipher chains run at once), and whether the run was stopped. Every
// wait raises the stop's error for a file after the one the stop came at.
class FlightOrder {
  public:
    // The chunk buffers of one cipher chain: a step over more than one chunk
    // (encryption's pass keeps a ring of four), or one that keeps whole
    // chunks whatever its data's size (a compression filter), takes this much
    // room, and the files in flight have as much room as the run has chains.
    static constexpr uint64_t kChainData = 16ull << 20;
    // The room a step over bytes of data takes; 0 for a few pages, which go
    // without asking: all of them together take little.
    static uint64_t DataCost(uint64_t bytes);

    // finishInTurn: a file may rename only once every file before it has
    // ended (its deletion may be stopped half-way, as a wipe may be).
    // chains: how many chains' room the files may hold at once (at least 1).
    FlightOrder(bool finishInTurn, unsigned chains);

    // Waits until every file before index has renamed its result or ended.
    void AwaitTurn(size_t index);
    // Whether that is so now.
    bool TurnCame(size_t index);
    // The file at index renamed its result or ended without one: once every
    // file before it has passed, the next may take its turn.
    void PassTurn(size_t index);
    // Waits until every file before index has ended.
    void AwaitEndedBefore(size_t index);
    // Waits until no file before index may still change one of names, and,
    // with finishInTurn, until every file before index has ended.
    void AwaitNames(size_t index, const std::vector<std::string>& names);
    // The file at index may change names until it ends.
    void Hold(size_t index, const std::vector<std::string>& names);
    // The file at index, in its turn, may change any name until it ends.
    void HoldAll(size_t index);

    // A mark for the state of names now; file index begins to look at names.
    uint64_t Look(size_t index);
    // Whether a file before index may have changed one of names since mark:
    // only then can what it saw then be out of date.
    bool MayHaveChanged(size_t index, uint64_t mark, const std::vector<std::string>& names);
    // The file at index is done with everything; brokenBy: the error that
    // stopped it (a break), which stops every file after it.
    void Ended(size_t index, const std::optional<ErrorHandler>& brokenBy);

    // Waits until bytes more fit (DataFits) and every file before index that
    // waits for room has it.
    void AcquireData(size_t index, uint64_t bytes);
    void ReleaseData(uint64_t bytes);
    // Whether bytes more fit the chains' room now (always when nothing is held).
    bool DataFits(uint64_t bytes);

    // The front's stream raised error (a break) at an Idle of the run:
    // every file raises it at its next Idle.
    void Break(const ErrorHandler& error);
    // Raises the break's error once there is one.
    void CheckBreak();
    // The lowest index that ended by a break, if any.
    std::optional<size_t> StoppedAt();

    // Wakes the run's releaser (a message, a file that ended, an Idle).
    void Notify();
    // Waits for Notify or timeout milliseconds.
    void AwaitNews(int timeoutMilliseconds);

  private:
    // One thread waiting until its condition holds. Each has a condition
    // variable of its own: a change wakes only the threads it lets go on, not
    // every file in flight.
    struct Waiter {
        std::function<bool()> ready;
        std::condition_variable wake;
    };

    bool Fits(uint64_t bytes) const {
        return m_dataHeld == 0 || m_dataHeld + bytes <= m_dataBudget;
    }
    // Waits under guard until ready() holds or index comes after a stop;
    // raises the stop's error in the second case.
    void AwaitFor(std::unique_lock<std::mutex>& guard, size_t index,
                  const std::function<bool()>& ready);
    // After a change of state, under the lock: wakes the waiters it lets go on.
    void Changed();
    bool IsStopped(size_t index) const { return m_stoppedAt && index > *m_stoppedAt; }

    const bool m_finishInTurn;
    const uint64_t m_dataBudget;
    std::mutex m_lock;
    std::list<Waiter*> m_waiters;
    size_t m_turn = 0;          // every file before it has passed its turn
    std::set<size_t> m_passed;  // passed, after m_turn
    std::set<size_t> m_ended;   // at or after m_endedBelow
    size_t m_endedBelow = 0;    // every file before it has ended
    std::map<size_t, std::vector<std::string>> m_held;
    // Since the oldest mark of a file not ended: who began to hold which
    // names (none: any name), at which mark.
    struct Holding {
        uint64_t mark;
        size_t index;
        std::vector<std::string> names;
        bool all;
    };
    std::list<Holding> m_holdings;
    uint64_t m_mark = 0;
    std::multimap<uint64_t, size_t> m_looking;  // marks of files not ended
    uint64_t m_dataHeld = 0;
    std::set<size_t> m_dataWaiting;
    std::atomic<bool> m_broken = false;  // m_break is set: checked at every Idle
    std::optional<ErrorHandler> m_break;
    std::optional<size_t> m_stoppedAt;
    std::optional<ErrorHandler> m_stopError;
    std::mutex m_newsLock;
    std::condition_variable m_news;
    bool m_hasNews = false;
};

// The chunk buffers' room that one file in flight holds: what Take was
// granted, given back by GiveBack or when the file is done with. A wait for
// room that ends in a stop holds nothing, so that nothing is given back that
// was never taken (the room's count would wrap, and the files still to finish
// would wait for room for ever).
class HeldRoom {
  public:
    HeldRoom(FlightOrder& order, size_t index) : m_order(order), m_index(index) {}
    ~HeldRoom() { GiveBack(); }
    HeldRoom(const HeldRoom&) = delete;
    HeldRoom& operator=(const HeldRoom&) = delete;

    // Takes the room of a step over bytes of data (FlightOrder::DataCost),
    // waiting as FlightOrder::AcquireData does and raising what it raises.
    // REQUIRES: nothing held.
    void Take(uint64_t bytes) {
        const uint64_t cost = FlightOrder::DataCost(bytes);
        if (cost != 0) {
            m_order.AcquireData(m_index, cost);
        }
        m_held = cost;
    }
    void GiveBack() {
        if (m_held != 0) {
            m_order.ReleaseData(m_held);
            m_held = 0;
        }
    }

  private:
    FlightOrder& m_order;
    const size_t m_index;
    uint64_t m_held = 0;
};
