#include "engine/search/Leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/OwnNames.h"
#include "engine/files/Platform.h"
#include "engine/search/ListLine.h"

namespace {

// Enough of a file list to know one: each line is at most a few KiB.
constexpr size_t kListCheckBytes = 64 * 1024;

// Whether a process pid exists on this system (another user's included).
bool ProcessRuns(long pid) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Whether the file open at fd starts with whole list lines only: every line
// of its first bytes parses as one, and only the last may be cut short (the
// run ended while writing it). An empty file is a list that ended at once.
bool HoldsOnlyListLines(int fd) {
    std::vector<char> bytes(kListCheckBytes);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    size_t start = 0;
    bool whole = false;
    for (size_t end = 0; end < got; ++end) {
        if (bytes[end] != '\n') {
            continue;
        }
        if (!ParseListLine(std::string(bytes.data() + start, end - start))) {
            return false;
        }
        whole = true;
        start = end + 1;
    }
    return got == 0 || whole;
}

}  // namespace

bool LeftoverSweep::IsOwnName(const std::string& name) {
    return own_names::Parse(name).kind != own_names::Kind::None;
}

void LeftoverSweep::Say(const std::string& text) const {
    if (m_stream != nullptr) {
        m_stream->Message(text, 2, false);
    }
}

void LeftoverSweep::Meet(const std::string& folderPath,
                         const platform::FileIdentity& folderIdentity, const std::string& name,
                         const platform::FileIdentity& identity) {
    if (!IsOwnName(name)) {
        return;
    }
    const std::shared_ptr<const Folder> folder = Folder::Open(folderPath);
    if (folder && folder->Identity() == folderIdentity) {
        Examine(*folder, name, identity);
    }
}

void LeftoverSweep::SweepFileLists(const Folder& folder) {
    const int fd = openat(folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    std::vector<std::string> lists;
    while (const dirent* entry = readdir(dir)) {
        if (own_names::Parse(entry->d_name).kind == own_names::Kind::FileList) {
            lists.emplace_back(entry->d_name);
        }
    }
    closedir(dir);
    for (const std::string& name : lists) {
        uint32_t mode = 0;
        const auto stamp = folder.StampOf(name, &mode);
        if (stamp && S_ISREG(mode)) {
            Examine(folder, name, {stamp->device, stamp->inode});
        }
    }
}

void LeftoverSweep::Examine(const Folder& folder, const std::string& name,
                            const platform::FileIdentity& identity) {
    const own_names::Parsed parsed = own_names::Parse(name);
    const std::string path = folder.Path() + name;
    if (parsed.kind == own_names::Kind::ProcessTemporary && ProcessRuns(parsed.pid)) {
        return;  // its run goes on
    }
    const UniqueDescriptor file(
        openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !(platform::FileIdentity{static_cast<uint64_t>(info.st_dev),
                                 static_cast<uint64_t>(info.st_ino)} == identity)) {
        return;  // gone, replaced, or not ours to look into
    }
    if (flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
        return;  // a run holds it
    }
    const bool listOfARun =
        parsed.kind == own_names::Kind::FileList && HoldsOnlyListLines(file.Get());
    if (parsed.kind != own_names::Kind::ProcessTemporary && !listOfARun) {
        Say(">>> WARNING: " + path +
            " is skipped: it has the name of a temporary file of this program. It is kept: it "
            "may be left by a run that ended early, or be a file of yours.\r\n");
        return;
    }
    // A temporary file takes its source's access and may be read-only; it is ours.
    platform::SetNormalAttribute(file.Get());
    if (!folder.RemoveIf(name, identity)) {
        if (errno != ENOENT) {
            Say(">>> WARNING: Unable to remove " + path + ", left by a run that ended early (" +
                std::strerror(errno) + ")\r\n");
        }
        return;
    }
    Say("Removed " + path +
        (listOfARun ? ", the file list of a run that ended early\r\n"
                    : ", left by a run that ended early (process " + std::to_string(parsed.pid) +
                          ")\r\n"));
}
