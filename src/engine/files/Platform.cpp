/*
 * Small operating-system helpers: the temporary folder chosen from the environment with
 * PerUserFolder as the last resort, fresh names in a folder from a counter, the split of a path at
 * its last '/', the owner-write bit read as the read-only attribute, existence and directory
 * checks, and the date of the log header.
 */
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
        // An empty variable, or one naming no directory, falls through to the next, so a TMP that
        // names a missing folder yields $TMPDIR when that is a directory.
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
    // Shared by every caller in the process and atomic, so two threads never get the same number
    // from it; it only grows, so a number once skipped is never offered again.
    static std::atomic<unsigned> counter{2};
    for (;;) {
        std::string name = directory + prefix + std::to_string(counter++);
        // PathExists uses lstat, so a dangling symbolic link also counts as taken and its number
        // is skipped.
        if (!PathExists(name)) {
            return name;
        }
    }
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

bool SetNormalAttribute(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // Keeps every other mode bit, set-id and sticky included (07777), and only adds owner-write;
    // the check above refuses anything that is not a regular file.
    return fchmod(fd, (info.st_mode & 07777) | S_IWUSR) == 0;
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
    // strftime returns 0 when the text does not fit in the 128 bytes, which gives an empty string.
    const size_t length = std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y %H:%M:%S", &local);
    return std::string(buffer, length);
}

}  // namespace platform
