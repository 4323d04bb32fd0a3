#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The file system as the file search sees it: one folder's entries at a time,
// single entries looked up, and paths made absolute. Nothing here decides what
// the search takes; it only reports what is there.
namespace platform {

// Which file a name leads to: equal identities are the same file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Other: symbolic links (never followed), FIFOs, sockets and devices.
enum class EntryType { File, Folder, Other };

struct DirectoryEntry {
    std::string name;
    EntryType type = EntryType::Other;
    uint64_t length = 0;              // regular files only
    FileIdentity identity;            // files and folders only
    int64_t modifiedSeconds = 0;      // regular files only
    int64_t modifiedNanoseconds = 0;  // regular files only
};

struct FolderListing {
    FileIdentity identity;  // of the folder itself
    // Without "." and "..", in the order the file system returns them.
    std::vector<DirectoryEntry> entries;
    // errno of the first entry that is there but could not be examined (a
    // folder without search permission); such entries are left out. 0 if none.
    int unreadableEntry = 0;
};

// Reads every entry of the folder at path and closes it again, so that a walk
// holds one descriptor however deep it goes. With mustBe, the last component
// is not followed when it is a symbolic link and the folder must be that file
// (not replaced since it was seen). nullopt when the folder cannot be opened,
// read or is not the one expected; an entry that vanishes meanwhile is left out.
// With failure, a folder that is there but cannot be read sets it to errno;
// one that is gone or replaced sets it to 0.
std::optional<FolderListing> ListFolder(const std::string& path, const FileIdentity* mustBe,
                                        int* failure = nullptr);

// The entry at path, named by path's last component; a symbolic link is
// reported as itself (Other) unless followLinks. nullopt when nothing is there.
std::optional<DirectoryEntry> LookUpEntry(const std::string& path, bool followLinks);

// path made absolute against the current folder and cleaned without asking
// the disk: no empty or "." components, ".." drops the component before it
// (and stays at "/"). No trailing '/' except for "/" itself. "" when the
// current folder cannot be read.
std::string AbsolutePath(const std::string& path);

}  // namespace platform
