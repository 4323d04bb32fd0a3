#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class MyFile;

// Brings the page-cache pages that a file's writer is about to fill into
// memory ahead of it, on a thread of its own. On a virtual machine, a page
// the guest has not used lately costs a fault in the host when first
// touched: buffered writes of 4 MiB into such pages took 7 to 10 ms here,
// into pages already there 0.5 ms, so the writer, not the cipher, set the
// pace of a large file.
//
// The file is first given its final size, so that the range ahead of the
// writer is a hole inside the file: a read-ahead fills it with zeroed pages
// without reading or writing the disk. That holds on the local file systems
// this is done on (ext2/3/4, XFS, Btrfs); elsewhere, or when the size cannot
// be set, nothing is done. A writer that ends short of the final size (a
// failure or a break) finds the file cut back to what it wrote once the
// warmer is gone.
//
// The kernel brings in no more per hint than the larger of the device's
// read-ahead and its largest request (on a loop device, 2.5 MiB of a 4 MiB
// hint), so the steps are no larger than that.
class PageWarmer {
  public:
    // How far ahead of the writer pages are brought in, and in what steps.
    static constexpr uint64_t kAhead = 32ull << 20;
    static constexpr uint64_t kStep = 4ull << 20;
    // The step when the device's limits are unknown: the kernel's default
    // read-ahead.
    static constexpr uint64_t kSmallStep = 128ull << 10;

    // Asks the kernel to bring bytes [from, from + length) of fd into memory;
    // a test passes its own to see what was asked for.
    using BringIn = std::function<void(int fd, uint64_t from, uint64_t length)>;
    static void AdviseWillNeed(int fd, uint64_t from, uint64_t length);
    // The step for files on device, from the block device's queue limits
    // under sysfs.
    static uint64_t StepFor(dev_t device, const std::string& sysfs = "/sys");

    // file stays open until the warmer is gone; its position is where the
    // writer starts.
    PageWarmer(MyFile& file, uint64_t finalSize, BringIn bringIn = AdviseWillNeed);
    // Cuts the file back to what was written when that is short of the
    // final size.
    ~PageWarmer();
    PageWarmer(const PageWarmer&) = delete;
    PageWarmer& operator=(const PageWarmer&) = delete;

    bool Active() const { return m_thread.joinable(); }
    // count more bytes were written after the ones before.
    void Written(uint64_t count);
    // Waits until the pages up to the window's end are brought in.
    void AwaitWindow();

  private:
    // The first byte not brought in yet, and the end of what may be.
    uint64_t NextToWarm() const;
    uint64_t WindowEnd() const;
    bool HasWork() const;
    void Run();

    const int m_fd;
    const uint64_t m_finalSize;
    const BringIn m_bringIn;
    uint64_t m_step = kStep;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_writtenEnd = 0;
    uint64_t m_warmedEnd = 0;
    bool m_stopping = false;
    std::thread m_thread;  // last: started once the members above exist
};
