/*
 * Gives access to a folder through a descriptor: a Folder holds an open folder and reaches each of
 * its files by name relative to it, so a rename or a link swapped in on the folder's path after
 * opening does not redirect later calls. Open and OpenBelow both go through Adopt, which takes the
 * folder's device and inode from the descriptor itself. OpenBelow uses openat2, or else a walk one
 * component at a time, and follows no link either way. UniqueDescriptor closes the descriptors
 * opened along the way and keeps errno for the caller.
 */
#include "engine/files/Folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// O_DIRECTORY makes opening anything but a folder fail with ENOTDIR; O_CLOEXEC keeps the
// descriptor out of child processes.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

platform::FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// openat2 where the kernel has it (5.6 on); nothing once it has said it has not.
int OpenBeneath(int folder, const std::string& relative) {
    // Shared by all threads: after one ENOSYS or EPERM, every later call goes straight to the walk
    // below without trying openat2 again.
    static std::atomic<bool> missing = false;
    if (!missing) {
        open_how how{};
        how.flags = kFolderFlags;
        // RESOLVE_BENEATH refuses absolute paths and ".." that would leave folder;
        // RESOLVE_NO_SYMLINKS makes any link on the way fail with ELOOP.
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
        const long fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        // ENOSYS: an old kernel; EPERM: a filter that forbids the call.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
            return static_cast<int>(fd);
        }
        missing = true;
    }
    // One component at a time, none of them followed when it is a link.
    UniqueDescriptor current(dup(folder));
    if (current.Get() < 0) {
        return -1;
    }
    // Empty parts are skipped: "a//b/" opens "a", then "b". An empty relative opens nothing and
    // returns the duplicate of folder itself.
    for (size_t start = 0; start < relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) {
            end = relative.size();
        }
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        // Refused with EXDEV, so the walk can never climb out of folder.
        if (part == "." || part == "..") {
            errno = EXDEV;
            return -1;
        }
        // O_NOFOLLOW makes a link fail with ELOOP, and O_DIRECTORY makes a file fail with ENOTDIR,
        // as the header promises.
        const int next = openat(current.Get(), part.c_str(), kFolderFlags | O_NOFOLLOW);
        if (next < 0) {
            return -1;
        }
        // Closes the descriptor of the previous component, so the walk holds at most two at a
        // time.
        current.Reset(next);
    }
    return current.Release();
}

}  // namespace

UniqueDescriptor::~UniqueDescriptor() {
    if (m_fd >= 0) {
        // Keeps errno, so a failure that is reported after this cleanup still shows the error of
        // the failed call.
        const int saved = errno;
        close(m_fd);
        errno = saved;
    }
}

int UniqueDescriptor::Release() {
    return std::exchange(m_fd, -1);
}

void UniqueDescriptor::Reset(int fd) {
    // The temporary takes over the old descriptor and closes it when the method returns.
    const UniqueDescriptor previous(std::exchange(m_fd, fd));
}

Folder::Folder(int fd, std::string path, const platform::FileIdentity& identity)
    : m_fd(fd), m_path(std::move(path)), m_identity(identity) {}

Folder::~Folder() {
    close(m_fd);
}

std::shared_ptr<const Folder> Folder::Adopt(int fd, std::string path) {
    // Owned at once, so the descriptor is closed if fstat fails; a negative fd leaves errno from
    // the failed open.
    UniqueDescriptor owned(fd);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        return nullptr;
    }
    return std::shared_ptr<const Folder>(
        new Folder(owned.Release(), std::move(path), IdentityOf(info)));
}

std::shared_ptr<const Folder> Folder::Open(const std::string& path) {
    // A trailing '/' lets Path() + name form a file's path; "" stays "" so names stay relative to
    // the current folder.
    std::string shown = path;
    if (!shown.empty() && shown.back() != '/') {
        shown += '/';
    }
    return Adopt(open(path.empty() ? "." : path.c_str(), kFolderFlags), std::move(shown));
}

std::shared_ptr<const Folder> Folder::OpenBelow(const std::string& relative) const {
    std::string shown = m_path + relative;
    if (!shown.empty() && shown.back() != '/') {
        shown += '/';
    }
    return Adopt(OpenBeneath(m_fd, relative), std::move(shown));
}

std::optional<platform::FileStamp> Folder::StampOf(const std::string& name, uint32_t* mode,
                                                   uint64_t* links) const {
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW reports a link as itself, never the file it names.
    if (fstatat(m_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    if (mode != nullptr) {
        *mode = info.st_mode;
    }
    if (links != nullptr) {
        *links = info.st_nlink;
    }
    return platform::FileStamp{
        static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
        static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
}

bool Folder::Exists(const std::string& name) const {
    return StampOf(name).has_value();
}

bool Folder::IsReadOnlyFile(const std::string& name) const {
    uint32_t mode = 0;
    return StampOf(name, &mode) && S_ISREG(mode) && platform::IsReadOnlyMode(mode);
}

bool Folder::NameFits(const std::string& name) const {
    // fpathconf gives -1 when there is no limit or it cannot tell; any name then fits. With a
    // limit of 255, a 256-byte name does not.
    const long longest = fpathconf(m_fd, _PC_NAME_MAX);
    return longest < 0 || name.size() <= static_cast<size_t>(longest);
}

std::string Folder::FreeVariant(const std::string& preferred) const {
    std::string name = preferred;
    // With "x" and "x.1" taken, this checks "x", "x.1" and "x.2", and returns "x.2".
    for (unsigned number = 1; number <= 1000 && Exists(name); ++number) {
        name = preferred + "." + std::to_string(number);
    }
    return name;
}

bool Folder::SameContent(const std::string& a, const std::string& b) const {
    // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a link.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const UniqueDescriptor first(openat(m_fd, a.c_str(), flags));
    const UniqueDescriptor second(openat(m_fd, b.c_str(), flags));
    struct stat infoA {};
    struct stat infoB {};
    // Different sizes settle the question without reading a byte.
    if (first.Get() < 0 || second.Get() < 0 || fstat(first.Get(), &infoA) != 0 ||
        fstat(second.Get(), &infoB) != 0 || !S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) ||
        infoA.st_size != infoB.st_size) {
        return false;
    }
    std::vector<char> bufferA(1 << 16);
    std::vector<char> bufferB(bufferA.size());
    for (;;) {
        const ssize_t countA = read(first.Get(), bufferA.data(), bufferA.size());
        // b is asked for exactly the bytes a gave, so a shorter read from b counts as a
        // difference. When a read from a gives 0 or an error, b is not read.
        const ssize_t countB =
            countA > 0 ? read(second.Get(), bufferB.data(), static_cast<size_t>(countA)) : countA;
        if (countA < 0 || countA != countB ||
            std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(countA)) != 0) {
            return false;
        }
        // Both reached their end together after equal blocks.
        if (countA == 0) {
            return true;
        }
    }
}

bool Folder::RenameReplace(const std::string& from, const std::string& to) const {
    return renameat(m_fd, from.c_str(), m_fd, to.c_str()) == 0;
}

bool Folder::RenameNoReplace(const std::string& from, const std::string& to) const {
    // EINVAL comes from a file system without exclusive rename, and ENOSYS from a kernel without
    // renameat2. Any other error, EEXIST included, is final.
    if (renameat2(m_fd, from.c_str(), m_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system cannot rename exclusively: a hard link fails just as
    // atomically on an existing name.
    if (linkat(m_fd, from.c_str(), m_fd, to.c_str(), 0) == 0) {
        // The file now has only the name to.
        unlinkat(m_fd, from.c_str(), 0);
        return true;
    }
    // These mean the file system has no hard links. Any other error, EEXIST included, is final.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return false;
    }
    // No hard links either (FAT and the like): look, then rename.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return RenameReplace(from, to);
}

bool Folder::RemoveIf(const std::string& name, const platform::FileIdentity& expected) const {
    uint32_t mode = 0;
    const auto stamp = StampOf(name, &mode);
    if (!stamp) {
        return false;
    }
    // Checked first, so a file that has taken the name is never judged by its own type or mode.
    if (!(platform::FileIdentity{stamp->device, stamp->inode} == expected)) {
        errno = ESTALE;
        return false;
    }
    if (S_ISDIR(mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(mode) && platform::IsReadOnlyMode(mode)) {
        errno = EACCES;
        return false;
    }
    return unlinkat(m_fd, name.c_str(), 0) == 0;
}

bool Folder::Sync() const {
    // fsync on the folder makes its entries, such as renames and new names, durable.
    return fsync(m_fd) == 0;
}

ErrorHandler ReplacedFileError(const std::string& path, const std::string& verb,
                               const std::string& whose) {
    // verb "delete", path "a/b", whose "this run wrote" give "Unable to delete a/b because it is
    // no longer the file this run wrote (a link or another file has taken its place)."
    return ErrorHandler(kReplacedFile, "Unable to " + verb + " " + path +
                                           " because it is no longer the file " + whose +
                                           " (a link or another file has taken its place).");
}
