// Preloaded into quillcmd (LD_PRELOAD) to take away its flushes of file data:
// every call that would bring a file's data to the disk returns success at once
// without doing anything, whichever call the program makes (fsync, fdatasync,
// sync_file_range, msync, syncfs, sync, the same through syscall(2), and
// synchronous opens or writes). A flush of a folder still happens, as fsync of
// that folder, because it is what commits renames and deletions: the program then
// behaves as one that forgot to flush its results before renaming them, and a
// power cut must be able to cost files. (Without any flush at all, nothing would
// commit the renames during a short run but the kernel's own timers.)
//
// With FLUSH_DROPPER_LOG set, each call is noted there, one line per call:
// "dropped <call>" or "kept <call>", so that a test can tell that the program's
// flushes really went through here.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Note(const char* verdict, const char* call) {
    const char* path = std::getenv("FLUSH_DROPPER_LOG");
    if (path == nullptr) {
        return;
    }
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%s %s\n", verdict, call);
        if (length > 0 && write(fd, line, static_cast<size_t>(length)) < 0) {
            // Nothing to do: the count is only a help for the test.
        }
        close(fd);
    }
    errno = saved;
}

bool IsFolder(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using SyscallFunction = long (*)(long, ...);

SyscallFunction RealSyscall() {
    static const auto real = Next<SyscallFunction>("syscall");
    return real;
}

// A flush of one descriptor: kept for a folder, dropped for anything else.
int FlushOf(int fd, const char* call, long number) {
    if (!IsFolder(fd)) {
        Note("dropped", call);
        return 0;
    }
    Note("kept", call);
    return static_cast<int>(RealSyscall()(number, fd));
}

int WithoutSyncFlags(int flags, const char* call) {
    if ((flags & (O_SYNC | O_DSYNC)) != 0) {
        Note("dropped", call);
    }
    return flags & ~(O_SYNC | O_DSYNC);
}

// The mode that follows the flags of an open, where the flags ask for one.
mode_t ModeArgument(int flags, va_list list) {
    const bool takesMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return takesMode ? va_arg(list, mode_t) : 0;
}

}  // namespace

extern "C" {

int fsync(int fd) {
    return FlushOf(fd, "fsync", SYS_fsync);
}

int fdatasync(int fd) {
    return FlushOf(fd, "fdatasync", SYS_fdatasync);
}

// A whole file system's flush would carry every file's data along: only the folder's own.
int syncfs(int fd) {
    return FlushOf(fd, "syncfs", SYS_fsync);
}

void sync() {
    Note("dropped", "sync");
}

int sync_file_range(int, off_t, off_t, unsigned int) {
    Note("dropped", "sync_file_range");
    return 0;
}

int msync(void*, size_t, int) {
    Note("dropped", "msync");
    return 0;
}

long syscall(long number, ...) {
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long& argument : arguments) {
        argument = va_arg(list, long);
    }
    va_end(list);
    switch (number) {
        case SYS_fsync:
        case SYS_fdatasync:
            return FlushOf(static_cast<int>(arguments[0]), "syscall", number);
        case SYS_syncfs:
            return FlushOf(static_cast<int>(arguments[0]), "syscall", SYS_fsync);
        case SYS_sync:
        case SYS_sync_file_range:
        case SYS_msync:
            Note("dropped", "syscall");
            return 0;
        default:
            break;
    }
    return RealSyscall()(number, arguments[0], arguments[1], arguments[2], arguments[3],
                         arguments[4], arguments[5]);
}

// Synchronous opens and writes flush as they go: opened or written normally instead.
// (On 64-bit systems open64 and openat64 are the same functions under other names.)
int open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = ModeArgument(flags, list);
    va_end(list);
    return Next<int (*)(const char*, int, ...)>("open")(path, WithoutSyncFlags(flags, "open"),
                                                        mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = ModeArgument(flags, list);
    va_end(list);
    return Next<int (*)(int, const char*, int, ...)>("openat")(
        folder, path, WithoutSyncFlags(flags, "openat"), mode);
}

// What _FORTIFY_SOURCE makes of the opens above.
int __open_2(const char* path, int flags) {
    return open(path, flags);
}

int __openat_2(int folder, const char* path, int flags) {
    return openat(folder, path, flags);
}

ssize_t pwritev2(int fd, const struct iovec* vectors, int count, off_t offset, int flags) {
    if ((flags & (RWF_DSYNC | RWF_SYNC)) != 0) {
        Note("dropped", "pwritev2");
    }
    return Next<ssize_t (*)(int, const struct iovec*, int, off_t, int)>("pwritev2")(
        fd, vectors, count, offset, flags & ~(RWF_DSYNC | RWF_SYNC));
}

}  // extern "C"
