// A FUSE file system with one file, "disk", that serves an image file and
// records every change made to it: each write with its offset and bytes, each
// discarded or zeroed range, and each fsync or fdatasync as a flush marker.
// A request is answered only once its record is in the log, so the log's order
// is the order in which the disk acknowledged the requests. With a loop device
// over "disk", the log is a block-level history of a file system, from which
// the disk after a power cut at any moment can be rebuilt.
//
// Usage: block_recorder IMAGE LOG MOUNTPOINT
// Runs in the foreground until MOUNTPOINT is unmounted; prints "ready" on
// standard output once the kernel has connected.
//
// Log records: one kind byte ('W' write, 'Z' zeroed range, 'F' flush), then
// the offset and the length as little-endian 64-bit numbers; a write's bytes
// follow its record. A flush record's length is 1 for fdatasync, 0 for fsync.
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kDiskPath = "/disk";

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

bool WriteAll(int fd, const char* data, size_t count) {
    while (count > 0) {
        const ssize_t done = write(fd, data, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

bool PwriteAll(int fd, const char* data, size_t count, off_t offset) {
    while (count > 0) {
        const ssize_t done = pwrite(fd, data, count, offset);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data += done;
        offset += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

void PutLittleEndian(char* out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

struct Recorder {
    Descriptor image;
    Descriptor log;
    off_t size;

    bool Record(char kind, uint64_t offset, uint64_t length, const char* data) {
        char header[17];
        header[0] = kind;
        PutLittleEndian(header + 1, offset);
        PutLittleEndian(header + 9, length);
        return WriteAll(log.Get(), header, sizeof header) &&
               (data == nullptr || WriteAll(log.Get(), data, length));
    }
};

Recorder& TheRecorder() {
    return *static_cast<Recorder*>(fuse_get_context()->private_data);
}

bool IsDisk(const char* path) {
    return std::strcmp(path, kDiskPath) == 0;
}

bool InImage(off_t offset, uint64_t length) {
    return offset >= 0 &&
           static_cast<uint64_t>(offset) + length <= static_cast<uint64_t>(TheRecorder().size);
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
    // Every write must reach us as the kernel issues it, none gathered in a cache.
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
    config->direct_io = 1;
    config->kernel_cache = 0;
    std::puts("ready");
    std::fflush(stdout);
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* status, fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0700;
        status->st_nlink = 2;
        return 0;
    }
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    status->st_mode = S_IFREG | 0600;
    status->st_nlink = 1;
    status->st_size = TheRecorder().size;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) {
        return -ENOENT;
    }
    for (const char* name : {".", "..", kDiskPath + 1}) {
        fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    file->direct_io = 1;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    const ssize_t done = pread(TheRecorder().image.Get(), buffer, size, offset);
    return done < 0 ? -errno : static_cast<int>(done);
}

int Write(const char* path, const char* data, size_t size, off_t offset, fuse_file_info*) {
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    if (!InImage(offset, size)) {
        return -ENOSPC;
    }
    Recorder& recorder = TheRecorder();
    if (!recorder.Record('W', static_cast<uint64_t>(offset), size, data) ||
        !PwriteAll(recorder.image.Get(), data, size, offset)) {
        return -EIO;
    }
    return static_cast<int>(size);
}

int Fsync(const char* path, int dataOnly, fuse_file_info*) {
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    // The image itself needs no flush: only the order matters, and that is in the log.
    return TheRecorder().Record('F', 0, dataOnly != 0 ? 1 : 0, nullptr) ? 0 : -EIO;
}

// A loop device turns discards into punched holes and zeroing into zeroed ranges;
// either way the range reads back as zeros.
int Fallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info*) {
    if (!IsDisk(path)) {
        return -ENOENT;
    }
    if ((mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) == 0) {
        return -EOPNOTSUPP;
    }
    if (!InImage(offset, static_cast<uint64_t>(length))) {
        return -EINVAL;
    }
    Recorder& recorder = TheRecorder();
    if (!recorder.Record('Z', static_cast<uint64_t>(offset), static_cast<uint64_t>(length),
                         nullptr)) {
        return -EIO;
    }
    return fallocate(recorder.image.Get(), mode, offset, length) == 0 ? 0 : -errno;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IMAGE LOG MOUNTPOINT\n", argv[0]);
        return 2;
    }
    Recorder recorder{Descriptor(open(argv[1], O_RDWR | O_CLOEXEC)),
                      Descriptor(open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)), 0};
    struct stat status {};
    if (recorder.image.Get() < 0 || recorder.log.Get() < 0 ||
        fstat(recorder.image.Get(), &status) != 0) {
        std::perror("block_recorder");
        return 1;
    }
    recorder.size = status.st_size;

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.write = Write;
    operations.fsync = Fsync;
    operations.fallocate = Fallocate;

    // In the foreground and single-threaded, so that requests are logged one at a time.
    std::vector<std::string> options = {argv[0], "-f", "-s", argv[3]};
    std::vector<char*> arguments;
    for (std::string& option : options) {
        arguments.push_back(option.data());
    }
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, &recorder);
}
