#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/chunks/PageWarmer.h"

class MyFile;

// Flushes a file being written to the disk in steps, on a thread of its own,
// while the writing goes on: the flush before the rename then finds little
// left, and the disk's write cache never holds a whole large file. (On a
// virtual disk, even direct writes are only acknowledged by the host's cache,
// and a flush pays for all of them at once.) Given the file's final size, it
// also has the pages ahead of the writer brought in (PageWarmer).
class FlushBehind {
  public:
    // Measured on ext4 on a virtual disk: 16 MiB steps slowed decryption by
    // half, 64 and 128 MiB did as well as each other.
    static constexpr uint64_t kStep = 64 * 1024 * 1024;

    // file must stay open until Finish or destruction. Without enabled,
    // nothing is flushed or brought in, and no thread is started. finalSize:
    // the size the file will have, or 0 when it is not known.
    FlushBehind(MyFile& file, bool enabled, uint64_t finalSize = 0);
    // Waits for a flush in progress; a failure it met is dropped (the caller
    // is on its way out with an error of its own).
    ~FlushBehind();
    FlushBehind(const FlushBehind&) = delete;
    FlushBehind& operator=(const FlushBehind&) = delete;

    // count more bytes were written: asks for a flush once a step is complete.
    void Written(uint64_t count);
    // Waits until every flush asked for has run. Raises -2 "Unable to write
    // file ..." when one failed: its error may not be reported a second time.
    void Finish();

  private:
    void Run();

    MyFile& m_file;
    uint64_t m_sinceRequest = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_requested = false;
    bool m_flushing = false;
    bool m_failed = false;
    bool m_stopping = false;
    std::thread m_thread;  // started once the members above exist
    std::optional<PageWarmer> m_warmer;
};
