#include "engine/files/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/files/UserFolder.h"

namespace platform {

std::string GetTempDirectory() {
    // /tmp is shared by every user; $XDG_RUNTIME_DIR is the user's own.
    for (const char* variable : {"TMP", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0' && IsDirectory(value)) {
            std::string directory = value;
            if (directory.back() != '/') {
                directory += '/';
            }
            return directory;
        }
    }
    // Not /tmp itself, which every user shares (sudo, cron and su set none
    // of the three).
    return PerUserFolder();
}

std::string UniqueTempName(const std::string& directory, const std::string& prefix) {
    static std::atomic<unsigned> counter{2};
    for (;;) {
        std::string name = directory + prefix + std::to_string(counter++);
        if (!PathExists(name)) {
            return name;
        }
    }
}

std::string FreeVariant(const std::string& preferred) {
    std::string path = preferred;
    for (unsigned number = 1; number <= 1000 && PathExists(path); ++number) {
        path = preferred + "." + std::to_string(number);
    }
    return path;
}

bool NameFits(const std::string& path) {
    const std::string folder = DirectoryPart(path);
    const long longest = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return longest < 0 || FileNamePart(path).size() <= static_cast<size_t>(longest);
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsReadOnlyMode(uint32_t mode) {
    return (mode & S_IWUSR) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode);
}

bool SetNormalAttribute(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

std::optional<FileStamp> StampOf(const std::string& path, uint32_t* mode) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (mode != nullptr) {
        *mode = info.st_mode;
    }
    return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec};
}

bool DeleteFile(const std::string& path, std::optional<uint32_t> mode) {
    struct stat info {};
    if (mode) {
        info.st_mode = *mode;
    } else if (lstat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (S_ISREG(info.st_mode) && IsReadOnlyMode(info.st_mode)) {
        errno = EACCES;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool RenameReplace(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // The file system cannot rename exclusively: a hard link fails just as
    // atomically on an existing name.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return false;
    }
    // No hard links either (FAT and the like): look, then rename.
    if (PathExists(to)) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool SameContent(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (lstat(a.c_str(), &first) != 0 || lstat(b.c_str(), &second) != 0 ||
        !S_ISREG(first.st_mode) || !S_ISREG(second.st_mode) || first.st_size != second.st_size) {
        return false;
    }
    const int fdA = open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int fdB = open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool same = fdA >= 0 && fdB >= 0;
    std::vector<char> bufferA(1 << 16);
    std::vector<char> bufferB(bufferA.size());
    while (same) {
        const ssize_t countA = read(fdA, bufferA.data(), bufferA.size());
        const ssize_t countB =
            countA > 0 ? read(fdB, bufferB.data(), static_cast<size_t>(countA)) : countA;
        same = countA >= 0 && countA == countB &&
               std::memcmp(bufferA.data(), bufferB.data(), static_cast<size_t>(countA)) == 0;
        if (countA == 0) {
            break;
        }
    }
    if (fdA >= 0) {
        close(fdA);
    }
    if (fdB >= 0) {
        close(fdB);
    }
    return same;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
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
    const size_t length = std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

}  // namespace platform
