/*
 * Wraps the POSIX calls the engine needs for paths and memory: finding a temporary directory and a
 * free name in it, splitting a path at its last slash, testing and clearing the owner-write bit,
 * deleting, renaming and syncing, stamping a file by device, inode, size and modification time,
 * filling buffers from getrandom, and zeroing them. Every path test uses lstat except IsDirectory,
 * so a symbolic link is judged as itself rather than by its target. Most failures come back as
 * false, an empty optional or an empty string; only a missing temporary directory and an
 * unreadable random source raise ErrorHandler.
 */
#include "Platform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ErrorHandler.h"

namespace platform {

std::string GetTempDirectory() {
    // TMP is looked at before TMPDIR. The first one that is set, non-empty and names a directory
    // wins, so TMP=/var/tmp gives "/var/tmp/".
    for (const char* variable : {"TMP", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0' && IsDirectory(value)) {
            std::string directory = value;
            // Callers append a name directly, so the result always ends in a slash; the empty
            // check above keeps back() defined.
            if (directory.back() != '/') {
                directory += '/';
            }
            return directory;
        }
    }
    if (!IsDirectory("/tmp")) {
        // The errno left by the failed stat of /tmp is raised, or ENOENT when stat left errno at
        // zero.
        throw ErrorHandler(errno != 0 ? errno : ENOENT, "Unable to get $TMP directory");
    }
    return "/tmp/";
}

std::string UniqueTempName(const std::string& directory, const std::string& prefix) {
    // One counter is shared by every caller and thread and is never rewound, so each number is
    // handed out once per run; the first call tries prefix + "2".
    static std::atomic<unsigned> counter{2};
    for (;;) {
        std::string name = directory + prefix + std::to_string(counter++);
        // Only existence is tested, and with lstat, so a dangling link also counts as a taken
        // name.
        if (!PathExists(name)) {
            return name;
        }
    }
}

// Returns everything after the last slash. "a/b/c.txt" gives "c.txt", a path without a slash comes
// back whole, and "dir/" gives "".
std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns everything up to and including the last slash, so DirectoryPart(p) + FileNamePart(p) ==
// p; "c.txt" gives "".
std::string DirectoryPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsReadOnlyMode(uint32_t mode) {
    // Only the owner's write bit counts; the group and other bits and the caller's identity are
    // ignored.
    return (mode & S_IWUSR) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat info {};
    // Directories, links and other entries that are not regular files are never reported
    // read-only.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode);
}

bool SetNormalAttribute(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // Keeps the permission, setuid, setgid and sticky bits and adds owner write, so 0444 becomes
    // 0644.
    return chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    // Device and inode name the entry itself, so a file replaced under the same path gets a
    // different stamp even with the same size and time.
    return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec};
}

bool DeleteFile(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // unlink needs only write access to the directory, so this check is what keeps a regular file
    // without owner write. EACCES is reported, and WipeAndDelete clears the bit first with
    // SetNormalAttribute when it forces the normal attribute.
    if (S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode)) {
        errno = EACCES;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool RenameReplace(const std::string& from, const std::string& to) {
    // rename replaces an existing target in one step within one filesystem; across filesystems it
    // fails and false is returned.
    return rename(from.c_str(), to.c_str()) == 0;
}

void SyncDirectory(const std::string& directory) {
    // An empty directory means the current one, which is what DirectoryPart returns for a bare
    // file name.
    const std::string target = directory.empty() ? std::string(".") : directory;
    // Syncing the directory makes a rename or unlink in it durable. A directory that can't be
    // opened is skipped without a report, and fsync's result is not checked.
    const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    fsync(fd);
    close(fd);
}

void FillRandom(void* buffer, size_t length) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal, so it is
        // called again until the whole length is filled, retrying on EINTR.
        const ssize_t got = getrandom(out, length, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ErrorHandler(errno, "Unable to read the system's random source.");
        }
        out += got;
        length -= static_cast<size_t>(got);
    }
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    // stat follows links, so here a link to a directory counts as a directory, unlike in the lstat
    // tests.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string LongLocalDateTime(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) {
        return {};
    }
    char buffer[128];
    // The text is the weekday and month names, a two-digit day, the year and a 24-hour time.
    // strftime returns 0 when the text doesn't fit in 128 bytes, which gives an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

void WipeMemory(void* data, size_t length) {
    if (data != nullptr && length > 0) {
        // explicit_bzero is used rather than memset so the compiler can't drop the zeroing of a
        // buffer that is freed right after.
        explicit_bzero(data, length);
    }
}

}  // namespace platform
