/*
 * Lists a folder with each entry's type, identity, length and modification time, looks up a single
 * path, and makes a path absolute. ListFolder opens the folder as a descriptor and takes its
 * identity with fstat. It then stats each entry relative to that descriptor, where d_type does not
 * settle it. With mustBe, a link at path or a different folder there yields nothing. AbsolutePath
 * works on the text alone and never consults the file system.
 */
#include "engine/files/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine/files/Platform.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

void Describe(const struct stat& info, DirectoryEntry& entry) {
    entry.type = S_ISREG(info.st_mode)   ? EntryType::File
                 : S_ISDIR(info.st_mode) ? EntryType::Folder
                                         : EntryType::Other;
    if (entry.type != EntryType::Other) {
        // Identity only for files and folders; length and time only for files.
        entry.identity = IdentityOf(info);
    }
    if (entry.type == EntryType::File) {
        entry.length = static_cast<uint64_t>(info.st_size);
        entry.modifiedSeconds = info.st_mtim.tv_sec;
        entry.modifiedNanoseconds = info.st_mtim.tv_nsec;
    }
}

// Links, FIFOs, sockets and devices are known from d_type alone; files and
// folders need their identity and length, and DT_UNKNOWN needs lstat anyway.
bool NeedsStat(unsigned char type) {
    return type == DT_REG || type == DT_DIR || type == DT_UNKNOWN;
}

// A folder that vanished, or that a file or link took the place of, is not
// an error of the walk: there is simply nothing to search.
bool IsGoneOrReplaced(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

}  // namespace

std::optional<FolderListing> ListFolder(const std::string& path, const FileIdentity* mustBe,
                                        int* failure) {
    int ignored = 0;
    // Reset to 0 so that nullopt with 0 means nothing to list, while a nonzero value means a real
    // failure.
    int& error = failure != nullptr ? *failure : ignored;
    error = 0;
    // With mustBe, a link at path fails with ELOOP, which counts as replaced below.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (mustBe != nullptr ? O_NOFOLLOW : 0);
    const int fd = open(path.c_str(), flags);
    if (fd < 0) {
        error = IsGoneOrReplaced(errno) ? 0 : errno;
        return std::nullopt;
    }
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
    if (!dir) {
        error = errno;
        // fdopendir failed, so the DIR does not own fd yet; from here on, closedir in DirCloser
        // closes it.
        close(fd);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    FolderListing listing;
    listing.identity = IdentityOf(info);
    // A different folder now at path is treated like a vanished one.
    if (mustBe != nullptr && !(*mustBe == listing.identity)) {
        return std::nullopt;
    }
    // A read error ends the listing with what was read so far, as if the
    // folder ended there.
    while (const dirent* found = readdir(dir.get())) {
        const std::string_view name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirectoryEntry entry;
        entry.name = name;
        if (NeedsStat(found->d_type)) {
            struct stat entryInfo {};
            // Relative to fd, so the entry is read from the folder that was opened even if path
            // now names another. A link is described as itself and becomes Other.
            if (fstatat(fd, found->d_name, &entryInfo, AT_SYMLINK_NOFOLLOW) != 0) {
                // ENOENT means the entry vanished after readdir and is skipped silently. For any
                // other error only the first is recorded, and the entry is skipped.
                if (errno != ENOENT && listing.unreadableEntry == 0) {
                    listing.unreadableEntry = errno;
                }
                continue;
            }
            Describe(entryInfo, entry);
        }
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

std::optional<DirectoryEntry> LookUpEntry(const std::string& path, bool followLinks) {
    if (path.empty()) {
        return std::nullopt;
    }
    struct stat info {};
    // followLinks decides whether a link describes its target or itself.
    const int result = followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (result != 0) {
        return std::nullopt;
    }
    DirectoryEntry entry;
    entry.name = FileNamePart(path);
    Describe(info, entry);
    return entry;
}

std::string AbsolutePath(const std::string& path) {
    std::string full;
    if (path.empty() || path.front() != '/') {
        // The buffer getcwd returns is freed by the unique_ptr. If it fails, an empty string is
        // returned.
        const std::unique_ptr<char, decltype(&std::free)> current(getcwd(nullptr, 0), &std::free);
        if (!current) {
            return {};
        }
        full = current.get();
        full += '/';
    }
    full += path;

    std::vector<std::string_view> parts;
    const std::string_view text = full;
    // Including the last position handles a trailing part. For example, "/a/./b/../c/" splits into
    // "", a, ., b, .., c, "" and keeps a and c, giving "/a/c".
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root is dropped, so "/../x" gives "/x". Links are not resolved:
            // "/l/.." gives "/" whatever l points to.
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string cleaned;
    for (const std::string_view part : parts) {
        cleaned += '/';
        cleaned += part;
    }
    // When every part cancels out, the result is the root.
    return cleaned.empty() ? std::string("/") : cleaned;
}

}  // namespace platform
