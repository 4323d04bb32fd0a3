#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/MyStream.h"

class FlightOrder;

// One file's stream while files are processed side by side: it holds the
// file's messages and progress steps in order until the run shows them on
// its own stream, in list order, and raises the run's break at Idle. The
// file's thread writes, the run's thread takes.
class HeldStream : public MyStream {
  public:
    struct Entry {
        bool progress = false;  // a Progress step, else a Message
        std::string text;
        int level = 0;
        bool append = false;
        uint32_t delta = 0;
    };

    explicit HeldStream(FlightOrder& order) : m_order(order) {}

    void Message(const std::string& text, int level, bool append) override;
    bool IsBreak() override;
    // The error count is the run's to fill in when the step is shown.
    void Progress(uint32_t delta, int32_t errorCount, int level) override;
    // Raises the run's break, if any, then lets the file's own check run.
    void Idle(int hint, int flag) override;
    void StepProgress(uint64_t done, uint64_t total) override;
    // Dropped: the run tells of each file's end itself, in the list's order.
    void FileDone(uint64_t /*bytes*/) override {}

    // What the file sent since the last call: its entries, then its last
    // StepProgress unless an entry came after it (the step is then over, and
    // a serial run would have shown it before that entry).
    struct Taken {
        std::vector<Entry> entries;
        std::optional<std::pair<uint64_t, uint64_t>> step;
    };
    Taken Take();
    // Forgets everything held: the file is processed again, or not shown.
    void Discard();
    // From now on what the file sends is final and may be shown as it comes:
    // the run is told of each entry.
    void Settle();
    bool Settled() const { return m_settled; }
    // Runs at every Idle of the file's thread, after the break's check.
    void AtIdle(std::function<void()> check) { m_atIdle = std::move(check); }

  private:
    void Add(Entry entry);

    FlightOrder& m_order;
    std::atomic<bool> m_settled = false;
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::optional<std::pair<uint64_t, uint64_t>> m_step;
    size_t m_stepAfter = 0;          // how many of the entries came before m_step
    std::function<void()> m_atIdle;  // used by the file's thread alone
};
