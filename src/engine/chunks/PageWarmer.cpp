#include "engine/chunks/PageWarmer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "engine/files/MyFile.h"

namespace {

// File systems on which a hole inside a file is read as zeroes without
// touching the disk.
bool ReadsHolesLocally(int fd) {
    struct statfs info {};
    if (fstatfs(fd, &info) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
            return true;
        default:
            return false;
    }
}

// A number that a sysfs file holds, or 0.
uint64_t ReadNumber(const std::string& path) {
    std::ifstream in(path);
    uint64_t number = 0;
    return in >> number ? number : 0;
}

}  // namespace

uint64_t PageWarmer::StepFor(dev_t device, const std::string& sysfs) {
    const std::string node =
        sysfs + "/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // A partition's queue is its disk's.
    std::error_code error;
    const std::string queue =
        node + (std::filesystem::exists(node + "/partition", error) ? "/../queue/" : "/queue/");
    const uint64_t limit =
        std::max(ReadNumber(queue + "read_ahead_kb"), ReadNumber(queue + "max_sectors_kb")) << 10;
    if (limit == 0) {
        return kSmallStep;  // unknown: Btrfs, say, has no block device of its own
    }
    return std::clamp(limit & ~uint64_t{4095}, uint64_t{4096}, kStep);
}

void PageWarmer::AdviseWillNeed(int fd, uint64_t from, uint64_t length) {
    // Only a hint: when it fails, the writer meets fresh pages as before.
    posix_fadvise(fd, static_cast<off_t>(from), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

PageWarmer::PageWarmer(MyFile& file, uint64_t finalSize, BringIn bringIn)
    : m_fd(file.Descriptor()), m_finalSize(finalSize), m_bringIn(std::move(bringIn)) {
    const off_t position = lseek(m_fd, 0, SEEK_CUR);
    struct stat info {};
    if (position < 0 || fstat(m_fd, &info) != 0 || !ReadsHolesLocally(m_fd)) {
        return;
    }
    if (static_cast<uint64_t>(info.st_size) < finalSize &&
        ftruncate(m_fd, static_cast<off_t>(finalSize)) != 0) {
        return;
    }
    m_step = StepFor(info.st_dev);
    m_writtenEnd = static_cast<uint64_t>(position);
    m_warmedEnd = m_writtenEnd;
    m_thread = std::thread(&PageWarmer::Run, this);
}

PageWarmer::~PageWarmer() {
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    if (m_writtenEnd < m_finalSize) {
        // A writer that stopped short (a failure or a break: the file is
        // rolled back) leaves the file as long as what it wrote, so that a
        // wipe in the rollback overwrites only that. Should the cut fail, the
        // rest stays a hole that nothing reads.
        [[maybe_unused]] const int cut = ftruncate(m_fd, static_cast<off_t>(m_writtenEnd));
    }
}

void PageWarmer::Written(uint64_t count) {
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard guard(m_lock);
        m_writtenEnd += count;
    }
    m_changed.notify_all();
}

void PageWarmer::AwaitWindow() {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_stopping || !HasWork(); });
}

uint64_t PageWarmer::NextToWarm() const {
    // What the writer has passed needs nothing any more.
    return std::max(m_warmedEnd, m_writtenEnd);
}

uint64_t PageWarmer::WindowEnd() const {
    return std::min(m_finalSize, m_writtenEnd + kAhead);
}

bool PageWarmer::HasWork() const {
    return NextToWarm() < WindowEnd();
}

void PageWarmer::Run() {
    std::unique_lock guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stopping || HasWork(); });
        if (m_stopping) {
            return;
        }
        const uint64_t from = NextToWarm();
        const uint64_t length = std::min(m_step, WindowEnd() - from);
        guard.unlock();
        m_bringIn(m_fd, from, length);
        guard.lock();
        m_warmedEnd = from + length;
        m_changed.notify_all();  // for AwaitWindow
    }
}
