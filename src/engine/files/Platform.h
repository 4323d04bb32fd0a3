#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// The thin layer between the engine and the operating system for everything
// that is not reading or writing an open file (that is MyFile).
namespace platform {

// The user's temporary folder: $TMP when it names an existing directory,
// else $TMPDIR, else $XDG_RUNTIME_DIR (the user's own), each only when it
// names an existing directory, else PerUserFolder() (UserFolder.h); always
// with a trailing '/'. Raises ErrorHandler(errno, "Unable to get $TMP
// directory") when there is none.
std::string GetTempDirectory();

// directory + prefix + a decimal number from a process-wide counter that
// starts at 2 and skips every number whose file exists. Only makes the name.
// REQUIRES: directory ends with '/'.
std::string UniqueTempName(const std::string& directory, const std::string& prefix);

// preferred when no file has that name, else the first free of preferred +
// ".1", ".2", ... (preferred + ".1000" at the most, taken or not). Only
// looks; another process may take the name before it is used.
std::string FreeVariant(const std::string& preferred);

// Whether the last part of path is short enough for a name in its folder.
bool NameFits(const std::string& path);

// The text after the last '/', or the whole path when it has none.
std::string FileNamePart(const std::string& path);
// The path up to and including its last '/', or "" when it has none.
std::string DirectoryPart(const std::string& path);

// The read-only attribute is a clear owner-write bit.
bool IsReadOnlyMode(uint32_t mode);
// Whether path is a regular file (not followed) with the read-only attribute.
bool IsReadOnlyFile(const std::string& path);
// Sets the attribute to normal: adds the owner-write bit, nothing else.
// Returns false when the file cannot be changed (missing, foreign, ...).
bool SetNormalAttribute(const std::string& path);

// What shows that a file was changed or replaced: equal stamps, same content
// as far as the system can tell (the time has the clock tick's resolution).
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what path names (a link not followed); nothing when it is gone.
// With mode, also its st_mode.
std::optional<FileStamp> StampOf(const std::string& path, uint32_t* mode = nullptr);

// Removes a file. Fails (false, errno set) for a read-only regular file even
// for root, and for a directory. mode: what path's st_mode is known to be.
bool DeleteFile(const std::string& path, std::optional<uint32_t> mode = std::nullopt);

// Atomic rename(2) within one file system; false with errno on failure.
bool RenameReplace(const std::string& from, const std::string& to);
// The same, but fails (EEXIST) when to exists: no file is ever replaced.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Whether the files a and b are regular files with the same bytes.
bool SameContent(const std::string& a, const std::string& b);

// True when path names an existing directory (symbolic links followed).
bool IsDirectory(const std::string& path);
// True when path exists in any form, dangling symbolic links included.
bool PathExists(const std::string& path);

// The long local date and time of the log header, "" when it cannot be made.
std::string LongLocalDateTime(std::time_t when);

}  // namespace platform
