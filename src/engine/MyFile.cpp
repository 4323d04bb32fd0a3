/*
 * Wraps a POSIX file descriptor for the engine. Opening checks that the target is a regular file,
 * takes an advisory flock, truncates for Write only after locking, and records the path, size and
 * mode. Read and Write loop until the count is met or the file ends. m_fd and m_failed hold the
 * state: a failed open sets m_failed until Close clears it, and Open refuses while either is set.
 * Seek, Sync, Truncate and CopyAccessFrom work on the open descriptor, and write failures raise
 * through RaiseWriteError.
 */
#include "MyFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ErrorHandler.h"
#include "Platform.h"

namespace {

const char* ModeSuffix(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return " (read mode)";
        case OpenMode::Write:
            return " (write mode)";
        case OpenMode::ReadWrite:
            return " (read-write mode)";
    }
    // Reached only for a value outside the enumeration.
    return "unknown mode";
}

// Opens without blocking on a FIFO; the caller checks the file type.
int OpenFlags(OpenMode mode) {
    // O_NONBLOCK only covers the open and the lock; OpenDescriptor clears it again before
    // returning.
    const int common = O_CLOEXEC | O_NONBLOCK;
    // Write truncates: never through a symbolic link planted in its place.
    return (mode == OpenMode::Read    ? O_RDONLY
            : mode == OpenMode::Write ? O_WRONLY | O_NOFOLLOW
                                      : O_RDWR) |
           common;
}

}  // namespace

MyFile::MyFile(const std::string& path, OpenMode mode) {
    Open(path, mode);
}

MyFile::~MyFile() {
    Close();
}

void MyFile::Open(const std::string& path, OpenMode mode) {
    // m_failed blocks a new open until Close is called, even though no descriptor is held.
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    OpenDescriptor(path, mode, false);
}

void MyFile::OpenNew(const std::string& path) {
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    OpenDescriptor(path, OpenMode::Write, true);
}

std::string MyFile::CreateUnique(const std::string& preferredPath) {
    std::string path = preferredPath;
    // Example: if report.gz is taken, report.gz.1, report.gz.2 and so on are tried, the last one
    // being report.gz.1000.
    for (unsigned attempt = 1;; ++attempt) {
        try {
            OpenNew(path);
            return path;
        } catch (const ErrorHandler&) {
            // Only a taken name is worth another try; any other failure is final.
            if (!platform::PathExists(path) || attempt > 1000) {
                throw;
            }
            // Close clears the m_failed left by the failed open; otherwise the next OpenNew would
            // refuse at once.
            Close();
            path = preferredPath + "." + std::to_string(attempt);
        }
    }
}

void MyFile::OpenDescriptor(const std::string& path, OpenMode mode, bool mustBeNew) {
    const auto fail = [&](int fd) {
        // errno is restored after close, so the failing call's code is what remains when the error
        // is built.
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        m_failed = true;
        errno = saved;
        throw ErrorHandler(kOpenFailed, "Unable to open file " + path + ModeSuffix(mode));
    };
    if (mode != OpenMode::Read && mode != OpenMode::Write && mode != OpenMode::ReadWrite) {
        fail(-1);
    }

    int fd = -1;
    bool created = false;
    if (!mustBeNew) {
        fd = ::open(path.c_str(), OpenFlags(mode));
    }
    // Read never creates a file. Write and ReadWrite create a missing one, and O_EXCL makes
    // creation fail instead of opening a file that appeared in between.
    if (mustBeNew || (fd < 0 && errno == ENOENT && mode != OpenMode::Read)) {
        fd = ::open(path.c_str(), OpenFlags(mode) | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        // A file created here is new and empty, so the read-only check and the truncation below
        // are skipped for it.
        created = fd >= 0;
    }
    if (fd < 0) {
        fail(fd);
    }

    struct stat info {};
    if (fstat(fd, &info) != 0) {
        fail(fd);
    }
    // Directories, FIFOs and devices are refused; O_NONBLOCK kept a FIFO from blocking the open
    // itself.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        fail(fd);
    }
    if (mode != OpenMode::Read && !created && platform::IsReadOnlyMode(info.st_mode)) {
        errno = EACCES;
        fail(fd);
    }
    // With LOCK_NB, a file locked by another process fails at once instead of waiting; readers
    // share the lock and writers hold it exclusively.
    if (flock(fd, (mode == OpenMode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        fail(fd);
    }
    // Truncate only once the lock is ours, never under another run's feet.
    if (mode == OpenMode::Write && !created && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        fail(fd);
    }
    // Clearing O_NONBLOCK restores blocking reads and writes for the rest of the file's use.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        fail(fd);
    }
    if (mode == OpenMode::Write) {
        info.st_size = 0;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    m_fd = fd;
    m_directory = platform::DirectoryPart(path);
    m_name = platform::FileNamePart(path);
    m_path = m_directory + m_name;
    m_mode = mode;
    m_fullSize = static_cast<uint64_t>(info.st_size);
    // m_size keeps the low 32 bits of the size, and m_fullSize keeps the whole value.
    m_size = static_cast<uint32_t>(m_fullSize);
    m_crc = 0;
}

bool MyFile::Close() {
    // A failed open is consumed here with no descriptor to close, and false is returned.
    if (m_failed) {
        m_failed = false;
        return false;
    }
    if (m_fd < 0) {
        return false;
    }
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    m_crc = 0;
    m_size = 0;
    m_fullSize = 0;
    return closed;
}

int64_t MyFile::Seek(int64_t offset, int origin) {
    // An origin of 0 maps to SEEK_SET, 1 to SEEK_CUR, and any other value to SEEK_END.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(m_fd, offset, whence);
    if (position < 0) {
        throw ErrorHandler(errno, "Unable to apply seeking to file " + m_path);
    }
    return position;
}

uint32_t MyFile::Read(void* buffer, uint32_t count) {
    if (m_fd < 0) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(m_fd, out + total, count - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ErrorHandler(kReadFailed, "Unable to read from file " + m_path);
        }
        // End of file ends the loop, so a short count means the file ran out.
        if (got == 0) {
            break;
        }
        total += static_cast<uint32_t>(got);
    }
    return total;
}

uint32_t MyFile::Write(const void* buffer, uint32_t count) {
    if (m_fd < 0) {
        return 0;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t put = ::write(m_fd, in + total, count - total);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseWriteError();
        }
        // A zero-byte write would make no progress and loop forever, so it is treated as a full
        // disk.
        if (put == 0) {
            errno = ENOSPC;
            RaiseWriteError();
        }
        total += static_cast<uint32_t>(put);
    }
    return total;
}

void MyFile::Sync() {
    if (m_fd >= 0 && fdatasync(m_fd) != 0) {
        RaiseWriteError();
    }
}

void MyFile::Truncate(uint64_t length) {
    // The position moves to the new length, so later writes continue from there.
    if (m_fd >= 0 && (ftruncate(m_fd, static_cast<off_t>(length)) != 0 ||
                      lseek(m_fd, static_cast<off_t>(length), SEEK_SET) < 0)) {
        RaiseWriteError();
    }
}

void MyFile::CopyAccessFrom(const MyFile& source) {
    struct stat info {};
    if (fstat(source.m_fd, &info) != 0) {
        RaiseWriteError();
    }
    // Only permission bits are kept; the setuid, setgid and sticky bits are dropped.
    mode_t mode = info.st_mode & 0777;
    if (fchown(m_fd, info.st_uid, info.st_gid) != 0) {
        // Other users would gain access through a group or owner we could not copy.
        mode &= 0700;
    }
    if (fchmod(m_fd, mode) != 0) {
        RaiseWriteError();
    }
}

void MyFile::RaiseWriteError() const {
    throw ErrorHandler(kWriteFailed, "Unable to write file " + m_path + "(disk full?)");
}

uint32_t MyFile::ReadLine(std::string& line) {
    // The start position is kept so the file can be repositioned just past the newline, however
    // far the window read beyond it.
    const int64_t start = Seek(0, 1);
    std::vector<char> window(kLineWindow);
    const uint32_t got = Read(window.data(), kLineWindow);
    if (got == 0) {
        line.clear();
        return 0;
    }
    const auto end = window.begin() + got;
    const auto feed = std::find(window.begin(), end, '\n');
    if (feed == end) {
        // The read itself succeeded, so there is no system error to pass on.
        throw ErrorHandler(EINVAL, "Unable to find EOL in file '" + m_path + "'");
    }
    const auto length = static_cast<uint32_t>(feed - window.begin());
    // The line stops at the newline, or earlier at a NUL byte, while the returned length counts
    // every byte through the newline: "a\0b\n" gives "a" and returns 4.
    line.assign(window.begin(), std::find(window.begin(), feed, '\0'));
    Seek(start + length + 1, 0);
    return length + 1;
}

std::string MyFile::GetExtension() const {
    const size_t dot = m_name.rfind('.');
    // For "x.tar.gz" this gives "gz"; a name without a dot gives an empty string.
    return dot == std::string::npos ? std::string() : m_name.substr(dot + 1);
}
