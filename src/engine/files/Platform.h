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

// The text after the last '/', or the whole path when it has none.
std::string FileNamePart(const std::string& path);
// The path up to and including its last '/', or "" when it has none.
std::string DirectoryPart(const std::string& path);

// The read-only attribute is a clear owner-write bit.
bool IsReadOnlyMode(uint32_t mode);
// Sets the attribute of the open file fd to normal: adds the owner-write
// bit, nothing else. Returns false when the file cannot be changed.
bool SetNormalAttribute(int fd);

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
// True when path names an existing directory (symbolic links followed).
bool IsDirectory(const std::string& path);
// True when path exists in any form, dangling symbolic links included.
bool PathExists(const std::string& path);

// The long local date and time of the log header, "" when it cannot be made.
std::string LongLocalDateTime(std::time_t when);

}  // namespace platform
