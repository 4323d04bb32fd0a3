#include "engine/files/FolderSync.h"

#include <fcntl.h>
#include <unistd.h>

#include "engine/files/Folder.h"

namespace {

// Folders kept open at once: the files of a run come folder by folder.
constexpr size_t kKeptFolders = 8;

}  // namespace

struct FolderSync::Entry {
    // A descriptor of its own: the folder stays open while files come from it.
    explicit Entry(const Folder& folder)
        : identity(folder.Identity()), fd(fcntl(folder.Descriptor(), F_DUPFD_CLOEXEC, 0)) {}
    ~Entry() {
        if (fd >= 0) {
            close(fd);
        }
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const platform::FileIdentity identity;
    const int fd;
    std::mutex lock;
    std::condition_variable changed;
    uint64_t requested = 0;  // renames announced
    uint64_t done = 0;       // renames known to be on the disk
    bool flushing = false;
};

FolderSync::~FolderSync() = default;

std::shared_ptr<FolderSync::Entry> FolderSync::Find(const Folder& folder) {
    const std::lock_guard guard(m_lock);
    for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
        if ((*it)->identity == folder.Identity()) {
            m_recent.splice(m_recent.begin(), m_recent, it);
            return m_recent.front();
        }
    }
    m_recent.push_front(std::make_shared<Entry>(folder));
    if (m_recent.size() > kKeptFolders) {
        m_recent.pop_back();  // closed once its last user is done with it
    }
    return m_recent.front();
}

void FolderSync::AfterRename(const Folder& folder) {
    const std::shared_ptr<Entry> entry = Find(folder);
    if (entry->fd < 0) {
        return;
    }
    std::unique_lock guard(entry->lock);
    const uint64_t ticket = ++entry->requested;
    while (entry->done < ticket) {
        if (entry->flushing) {
            entry->changed.wait(guard);
            continue;
        }
        // This flush covers every rename announced so far.
        entry->flushing = true;
        const uint64_t covered = entry->requested;
        guard.unlock();
        fsync(entry->fd);
        guard.lock();
        entry->done = covered;
        entry->flushing = false;
        entry->changed.notify_all();
    }
}
