/*
 * Wraps one open file for the run's readers and writers. Every open goes through OpenDescriptor,
 * which opens or creates the file relative to a folder descriptor and refuses what the mode
 * forbids: anything but a regular file, a read-only file, or a file to rewrite that belongs to
 * another user or has more than one name. It then takes a non-blocking flock, and only after that
 * truncates. A failed open sets m_failed, and every open throws until Close clears it. Lines come
 * from a read-ahead buffer, so Read, Write, Seek and Truncate first call SettleLines to move the
 * descriptor back to the next line not yet returned.
 */
#include "engine/files/MyFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/files/Folder.h"
#include "engine/files/Platform.h"

// Bytes from begin to end were read from the descriptor but not yet returned by ReadLine, so the
// descriptor's offset lies end - begin bytes past the next line.
struct MyFile::LineAhead {
    std::vector<char> data = std::vector<char>(kBlock);
    size_t begin = 0;    // the next line starts here
    size_t end = 0;      // read from the file up to here
    bool atEnd = false;  // the file has nothing more
    static constexpr size_t kBlock = 65536;
    static_assert(kBlock >= 2 * kLineWindow);
};

namespace {

// Files larger than this are read with the sequential-scan hint.
constexpr off_t kSequentialHintSize = 256 * 1024;

// Ends the open failure message; the last return covers a value outside the three modes.
const char* ModeSuffix(OpenMode mode) {
    switch (mode) {
        case OpenMode::Read:
            return " (read mode)";
        case OpenMode::Write:
            return " (write mode)";
        case OpenMode::ReadWrite:
            return " (read-write mode)";
    }
    return "unknown mode";
}

// Opens without blocking on a FIFO; the caller checks the file type. A link
// planted in a file's place is never followed.
int OpenFlags(OpenMode mode) {
    // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW makes a link in the last
    // component fail with ELOOP.
    const int common = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
    return (mode == OpenMode::Read    ? O_RDONLY
            : mode == OpenMode::Write ? O_WRONLY
                                      : O_RDWR) |
           common;
}

}  // namespace

MyFile::MyFile() = default;

MyFile::MyFile(const std::string& path, OpenMode mode) {
    Open(path, mode);
}

MyFile::~MyFile() {
    Close();
}

void MyFile::Open(const std::string& path, OpenMode mode) {
    // m_failed is left by a failed open and blocks reuse until Close resets it.
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    // AT_FDCWD resolves path against the current folder, and the message shows path itself.
    OpenDescriptor(AT_FDCWD, path, path, mode, Creation::AsModeSays);
}

void MyFile::OpenAt(const Folder& folder, const std::string& name, OpenMode mode) {
    const std::string path = folder.Path() + name;
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    OpenDescriptor(folder.Descriptor(), name, path, mode, Creation::AsModeSays);
}

void MyFile::OpenVerified(const Folder& folder, const std::string& name, OpenMode mode,
                          const platform::FileIdentity& expected, const std::string& verb,
                          const std::string& whose) {
    const std::string path = folder.Path() + name;
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    // A link in the file's place is refused like another file.
    uint32_t kind = 0;
    // Looked at first without following, so a link in the file's place gives the replaced-file
    // error, not a plain open failure. m_failed makes Close necessary before any reuse.
    if (folder.StampOf(name, &kind) && S_ISLNK(kind)) {
        m_failed = true;
        throw ReplacedFileError(path, verb, whose);
    }
    try {
        OpenDescriptor(folder.Descriptor(), name, path, mode, Creation::MustExist);
    } catch (const ErrorHandler&) {
        // fail kept errno; ELOOP means a link took the name between the look above and the open.
        if (errno == ELOOP) {
            throw ReplacedFileError(path, verb, whose);
        }
        throw;
    }
    // The identity comes from the opened descriptor, so a different file renamed into place is
    // caught even though the open succeeded.
    if (!(m_identity == expected)) {
        Close();
        m_failed = true;
        throw ReplacedFileError(path, verb, whose);
    }
}

void MyFile::OpenNew(const std::string& path) {
    if (m_fd >= 0 || m_failed) {
        throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
    }
    // O_CREAT | O_EXCL fails when anything stands at path, even a link that leads nowhere.
    OpenDescriptor(AT_FDCWD, path, path, OpenMode::Write, Creation::MustBeNew);
}

std::string MyFile::CreateUniqueAt(const Folder& folder, const std::string& preferredName) {
    std::string name = preferredName;
    // Attempt k tries preferredName, then preferredName + "." + (k - 1): ".1" up to ".1000", 1001
    // names in all, before the last failure is thrown.
    for (unsigned attempt = 1;; ++attempt) {
        const std::string path = folder.Path() + name;
        if (m_fd >= 0 || m_failed) {
            throw ErrorHandler(kAlreadyOpened, "file " + path + " is already opened.");
        }
        try {
            OpenDescriptor(folder.Descriptor(), name, path, OpenMode::Write, Creation::MustBeNew);
            return name;
        } catch (const ErrorHandler&) {
            // Only a taken name is worth another try; any other failure is final.
            if (!folder.Exists(name) || attempt > 1000) {
                throw;
            }
            // Close clears the m_failed left by the failed attempt; without it the next attempt
            // would throw kAlreadyOpened.
            Close();
            name = preferredName + "." + std::to_string(attempt);
        }
    }
}

std::string MyFile::CreateUnique(const std::string& preferredPath) {
    std::string path = preferredPath;
    for (unsigned attempt = 1;; ++attempt) {
        try {
            OpenNew(path);
            return path;
        } catch (const ErrorHandler&) {
            // Only a taken name is worth another try; any other failure is final.
            if (!platform::PathExists(path) || attempt > 1000) {
                throw;
            }
            Close();
            path = preferredPath + "." + std::to_string(attempt);
        }
    }
}

void MyFile::OpenDescriptor(int folderFd, const std::string& name, const std::string& shown,
                            OpenMode mode, Creation creation) {
    // Saves errno across the close, so whoever catches the error sees why the open failed, as
    // OpenVerified does. Example message: "Unable to open file a/b (write mode): it is a symbolic
    // link".
    const auto fail = [&](int fd, const char* reason = nullptr) {
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        m_failed = true;
        errno = saved;
        throw ErrorHandler(kOpenFailed, "Unable to open file " + shown + ModeSuffix(mode) +
                                            (reason != nullptr ? ": " + std::string(reason) : ""));
    };
    if (mode != OpenMode::Read && mode != OpenMode::Write && mode != OpenMode::ReadWrite) {
        fail(-1);
    }

    int fd = -1;
    bool created = false;
    // MustBeNew skips the plain open and only creates.
    if (creation != Creation::MustBeNew) {
        fd = ::openat(folderFd, name.c_str(), OpenFlags(mode));
    }
    // AsModeSays creates only a missing file, and only for writing: Write on an absent path fails
    // the first open with ENOENT, then creates the file with mode 0600.
    if (creation == Creation::MustBeNew ||
        (creation == Creation::AsModeSays && fd < 0 && errno == ENOENT && mode != OpenMode::Read)) {
        // A new file of the run's own can be read back through the same descriptor.
        const int access = creation == Creation::MustBeNew ? O_RDWR : OpenFlags(mode) & O_ACCMODE;
        fd = ::openat(folderFd, name.c_str(),
                      (OpenFlags(mode) & ~O_ACCMODE) | access | O_CREAT | O_EXCL, 0600);
        created = fd >= 0;
    }
    if (fd < 0) {
        fail(fd, mode == OpenMode::Write && errno == ELOOP ? "it is a symbolic link" : nullptr);
    }

    struct stat info {};
    if (fstat(fd, &info) != 0) {
        fail(fd);
    }
    // A folder opened for reading passes the open, so it is refused here along with FIFOs and
    // devices.
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        fail(fd);
    }
    // A file this call created is exempt; the read-only test concerns only files found in place.
    if (mode != OpenMode::Read && !created && platform::IsReadOnlyMode(info.st_mode)) {
        errno = EACCES;
        fail(fd);
    }
    // Rewritten from its start, a file must be the user's own alone: another
    // user could read it, and through a second name it could be any other
    // file of the user's, linked there by someone else.
    if (mode == OpenMode::Write && !created && info.st_uid != geteuid()) {
        errno = EPERM;
        fail(fd, "it belongs to another user");
    }
    if (mode == OpenMode::Write && !created && info.st_nlink != 1) {
        errno = EMLINK;
        fail(fd, "it has more than one name");
    }
    // LOCK_NB fails at once on a file another holder has locked. The lock is shared for reading
    // and exclusive for writing and read-write.
    if (flock(fd, (mode == OpenMode::Read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        fail(fd);
    }
    // Truncate only once the lock is ours, never under another run's feet.
    if (mode == OpenMode::Write && !created && info.st_size != 0 && ftruncate(fd, 0) != 0) {
        fail(fd);
    }
    // O_NONBLOCK stays: it kept the open from waiting on a FIFO and changes
    // nothing for a regular file.
    if (mode == OpenMode::Write) {
        // Written from empty either way: truncated above or just created.
        info.st_size = 0;
    }
    // Read-ahead beyond the first block matters only to files that take more.
    if (mode == OpenMode::Read && info.st_size > kSequentialHintSize) {
        // kSequentialHintSize is 256 KiB.
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }

    m_fd = fd;
    m_directory = platform::DirectoryPart(shown);
    m_name = platform::FileNamePart(shown);
    m_path = m_directory + m_name;
    m_mode = mode;
    m_fullSize = static_cast<uint64_t>(info.st_size);
    // The value modulo 2^32: a file of 5 GiB gives m_fullSize 5368709120 and m_size 1073741824.
    m_size = static_cast<uint32_t>(m_fullSize);
    m_crc = 0;
    // Permission bits, with setuid, setgid and sticky, kept for CopyAccessFrom together with owner
    // and group.
    m_openedMode = info.st_mode & 07777;
    m_openedOwner = info.st_uid;
    m_openedGroup = info.st_gid;
    m_identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    m_links = info.st_nlink;
}

// Renames only in messages and in GetExtension; the file on disk and the descriptor stay the same.
void MyFile::TakeName(const std::string& name) {
    m_name = name;
    m_path = m_directory + name;
}

void MyFile::Rewind() {
    // Seek drops the line buffer. The size is then read again so that what was written through
    // this descriptor counts.
    Seek(0, 0);
    struct stat info {};
    if (fstat(m_fd, &info) != 0) {
        throw ErrorHandler(kReadFailed, "Unable to read from file " + m_path);
    }
    m_fullSize = static_cast<uint64_t>(info.st_size);
    m_size = static_cast<uint32_t>(m_fullSize);
}

bool MyFile::Close() {
    // A failed open already closed its descriptor, so this only clears the flag.
    if (m_failed) {
        m_failed = false;
        return false;
    }
    if (m_fd < 0) {
        return false;
    }
    const bool closed = ::close(m_fd) == 0;
    // Cleared even when close fails, so the descriptor is never used again.
    m_fd = -1;
    m_lines.reset();
    m_crc = 0;
    m_size = 0;
    m_fullSize = 0;
    return closed;
}

int64_t MyFile::Seek(int64_t offset, int origin) {
    SettleLines();
    // 0, 1 and anything else map to SEEK_SET, SEEK_CUR and SEEK_END. SettleLines runs first, so
    // SEEK_CUR counts from the next unreturned line.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t position = lseek(m_fd, offset, whence);
    if (position < 0) {
        throw ErrorHandler(errno, "Unable to apply seeking to file " + m_path);
    }
    return position;
}

uint32_t MyFile::Read(void* buffer, uint32_t count) {
    return Read(buffer, count, count);
}

// Stops once enough bytes are in or at end of file; each read may take up to count. With count 100
// and enough 10, a first read of 40 returns 40.
uint32_t MyFile::Read(void* buffer, uint32_t count, uint32_t enough) {
    if (m_fd < 0) {
        return 0;
    }
    // Bytes already buffered by ReadLine are read again here, from the next unreturned line on.
    SettleLines();
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < enough) {
        const ssize_t got = ::read(m_fd, out + total, count - total);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ErrorHandler(kReadFailed, "Unable to read from file " + m_path);
        }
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
    SettleLines();
    // Either every byte goes out or a write error is thrown.
    WriteFully(buffer, count, std::nullopt);
    return count;
}

void MyFile::WriteAt(const void* buffer, uint32_t count, uint64_t offset) {
    if (m_fd >= 0) {
        // pwrite leaves the file offset alone, so the line buffer is kept.
        WriteFully(buffer, count, offset);
    }
}

void MyFile::WriteFully(const void* buffer, uint32_t count, std::optional<uint64_t> offset) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t total = 0;
    while (total < count) {
        const ssize_t put =
            offset ? ::pwrite(m_fd, in + total, count - total, static_cast<off_t>(*offset + total))
                   : ::write(m_fd, in + total, count - total);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseWriteError();
        }
        // A write that takes nothing of a non-empty buffer is treated as a full disk.
        if (put == 0) {
            errno = ENOSPC;
            RaiseWriteError();
        }
        total += static_cast<uint32_t>(put);
    }
}

void MyFile::Sync() {
    // fdatasync makes the data and the length durable.
    if (m_fd >= 0 && fdatasync(m_fd) != 0) {
        RaiseWriteError();
    }
}

void MyFile::Truncate(uint64_t length) {
    SettleLines();
    // ftruncate does not move the offset; the seek puts the next Write at the new end.
    if (m_fd >= 0 && (ftruncate(m_fd, static_cast<off_t>(length)) != 0 ||
                      lseek(m_fd, static_cast<off_t>(length), SEEK_SET) < 0)) {
        RaiseWriteError();
    }
}

void MyFile::CopyAccessFrom(const MyFile& source) {
    // 0777 drops setuid, setgid and sticky.
    mode_t mode = source.m_openedMode & 0777;
    // When the owner or group cannot be copied, the group and other bits are dropped: 0664 becomes
    // 0600.
    if (fchown(m_fd, source.m_openedOwner, source.m_openedGroup) != 0) {
        // Other users would gain access through a group or owner we could not copy.
        mode &= 0700;
    } else {
        m_openedOwner = source.m_openedOwner;
        m_openedGroup = source.m_openedGroup;
    }
    if (fchmod(m_fd, mode) != 0) {
        RaiseWriteError();
    }
    // Passed on as it is to what is made from this file.
    m_openedMode = mode;
}

void MyFile::RaiseWriteError() const {
    throw ErrorHandler(kWriteFailed, "Unable to write file " + m_path + "(disk full?)");
}

// Returns the bytes used including the '\n', and 0 at end of file. window is capped at half a
// block, 32768.
uint32_t MyFile::ReadLine(std::string& line, uint32_t window) {
    window = std::min<uint32_t>(window, LineAhead::kBlock / 2);
    if (m_fd < 0) {
        line.clear();
        return 0;
    }
    if (!m_lines) {
        m_lines = std::make_unique<LineAhead>();
    }
    LineAhead& ahead = *m_lines;
    // Refills only when less than a window is left and the file may hold more.
    if (ahead.end - ahead.begin < window && !ahead.atEnd) {
        // Keep a whole window ahead: move the rest to the front and fill up.
        std::copy(ahead.data.begin() + static_cast<ptrdiff_t>(ahead.begin),
                  ahead.data.begin() + static_cast<ptrdiff_t>(ahead.end), ahead.data.begin());
        ahead.end -= ahead.begin;
        ahead.begin = 0;
        // Fills the whole block, not just one window, to save read calls.
        while (ahead.end < ahead.data.size()) {
            const ssize_t got =
                ::read(m_fd, ahead.data.data() + ahead.end, ahead.data.size() - ahead.end);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                throw ErrorHandler(kReadFailed, "Unable to read from file " + m_path);
            }
            if (got == 0) {
                ahead.atEnd = true;
                break;
            }
            ahead.end += static_cast<size_t>(got);
        }
    }
    const size_t available = ahead.end - ahead.begin;
    if (available == 0) {
        line.clear();
        return 0;
    }
    const auto start = ahead.data.begin() + static_cast<ptrdiff_t>(ahead.begin);
    // Only window bytes are searched: with window 10, "0123456789\n" has its '\n' at offset 10 and
    // throws. A last line without '\n' throws as well.
    const auto last = start + static_cast<ptrdiff_t>(std::min<size_t>(available, window));
    const auto feed = std::find(start, last, '\n');
    if (feed == last) {
        // The read itself succeeded, so there is no system error to pass on.
        throw ErrorHandler(EINVAL, "Unable to find EOL in file '" + m_path + "'");
    }
    const auto length = static_cast<uint32_t>(feed - start);
    // The line stops at its first NUL, but the count still covers it all: "ab\0c\n" gives "ab" and
    // returns 5.
    line.assign(start, std::find(start, feed, '\0'));
    ahead.begin += length + 1;
    return length + 1;
}

void MyFile::SettleLines() {
    if (!m_lines) {
        return;
    }
    const auto unread = static_cast<off_t>(m_lines->end - m_lines->begin);
    m_lines.reset();
    // Moves the offset back over the bytes read ahead, so the next direct call starts at the next
    // unreturned line.
    if (unread > 0 && lseek(m_fd, -unread, SEEK_CUR) < 0) {
        throw ErrorHandler(errno, "Unable to apply seeking to file " + m_path);
    }
}

std::string MyFile::GetExtension() const {
    // Takes the text after the last dot of the name: "a.tar.gz" gives "gz", and "" when the name
    // has no dot.
    const size_t dot = m_name.rfind('.');
    return dot == std::string::npos ? std::string() : m_name.substr(dot + 1);
}
