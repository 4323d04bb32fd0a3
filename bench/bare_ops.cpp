// The floor of a durable in-place rewrite of many files: only the system
// calls each replacement needs, nothing else. For every regular file below
// the root (listed first, as quillcmd lists them): read it, write a new file
// of the size the encrypted (or decrypted) form has, fdatasync it, rename it
// to its name (never over another file), fsync the folder, delete the
// original. With several workers, that many files are in flight at once.
//
//   bare_ops encrypt|decrypt WORKERS ROOT
//
// encrypt: name -> name.aes, 1088 + size rounded up to 16 bytes;
// decrypt: name.aes -> name, size - 1088 bytes. The bytes are the original's,
// repeated: the floor has no cipher in it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "bare_ops: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void ListFiles(const std::string& folder, std::vector<std::string>& files) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        Fail("opendir " + folder);
    }
    std::vector<std::string> folders;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            folders.push_back(folder + "/" + name);
        } else if (entry->d_type == DT_REG) {
            files.push_back(folder + "/" + name);
        }
    }
    closedir(dir);
    for (const std::string& sub : folders) {
        ListFiles(sub, files);
    }
}

void Replace(const std::string& path, bool encrypt, std::vector<char>& buffer) {
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Fail("open " + path);
    }
    const ssize_t got = read(in, buffer.data(), buffer.size());
    close(in);
    if (got < 0) {
        Fail("read " + path);
    }
    const auto size = static_cast<size_t>(got);
    size_t length = encrypt ? 1088 + (size + 15) / 16 * 16 : (size > 1088 ? size - 1088 : 0);
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string target =
        encrypt ? path + ".aes"
                : (path.size() > 4 && path.ends_with(".aes") ? path.substr(0, path.size() - 4)
                                                             : path + ".plain");
    const std::string temporary = target + ".bare-tmp";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        Fail("create " + temporary);
    }
    while (length > 0) {
        const size_t piece = std::min(length, size > 0 ? size : length);
        const ssize_t put = write(out, buffer.data(), piece);
        if (put <= 0) {
            Fail("write " + temporary);
        }
        length -= static_cast<size_t>(put);
    }
    if (fdatasync(out) != 0 || close(out) != 0) {
        Fail("flush " + temporary);
    }
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        Fail("rename " + temporary);
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) {
        Fail("fsync " + folder);
    }
    close(dir);
    if (unlink(path.c_str()) != 0) {
        Fail("unlink " + path);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bare_ops encrypt|decrypt WORKERS ROOT\n");
        return 2;
    }
    const bool encrypt = std::strcmp(argv[1], "encrypt") == 0;
    const int workers = std::max(1, std::atoi(argv[2]));
    std::vector<std::string> files;
    ListFiles(argv[3], files);

    std::atomic<size_t> next{0};
    const auto work = [&] {
        std::vector<char> buffer(1 << 20);
        for (size_t i = next++; i < files.size(); i = next++) {
            Replace(files[i], encrypt, buffer);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}
