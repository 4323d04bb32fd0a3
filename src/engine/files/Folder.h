#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "engine/files/DirectoryReader.h"
#include "engine/files/Platform.h"

// A descriptor closed on every way out unless released.
class UniqueDescriptor {
  public:
    explicit UniqueDescriptor(int fd = -1) : m_fd(fd) {}
    ~UniqueDescriptor();
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    int Get() const { return m_fd; }
    int Release();
    // Closes the descriptor held, keeping fd instead.
    void Reset(int fd);

  private:
    int m_fd;
};

// An open folder. Every file of it is reached by name relative to its
// descriptor: a folder on its path renamed, or replaced by a link, after it
// was opened changes nothing of what its names lead to. Names are single
// components (no '/'); Path() serves messages only.
class Folder {
  public:
    // Opens the folder at path as it is named (links in it followed: naming
    // a folder through a link is the caller's choice); "" is the current
    // folder. nullptr with errno set when it cannot be opened.
    static std::shared_ptr<const Folder> Open(const std::string& path);

    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    int Descriptor() const { return m_fd; }
    // The folder's path with its trailing '/' ("" for the current folder).
    const std::string& Path() const { return m_path; }
    const platform::FileIdentity& Identity() const { return m_identity; }

    // Opens the folder below this one at relative ("a/b", no "." or ".."),
    // following no link on the way. nullptr with errno set when it cannot
    // be opened: ELOOP or ENOTDIR when a link or a file stands on the way,
    // ENOENT when a part of it is gone.
    std::shared_ptr<const Folder> OpenBelow(const std::string& relative) const;

    // What name is (a link not followed); nothing when it is gone. mode,
    // links: its st_mode and st_nlink.
    std::optional<platform::FileStamp> StampOf(const std::string& name, uint32_t* mode = nullptr,
                                               uint64_t* links = nullptr) const;
    bool Exists(const std::string& name) const;
    // Whether name is a regular file with the read-only attribute.
    bool IsReadOnlyFile(const std::string& name) const;
    // Whether name is short enough for a name in this folder.
    bool NameFits(const std::string& name) const;
    // preferred when nothing has that name, else the first free of
    // preferred + ".1", ".2", ... (".1000" at the most, taken or not).
    // Only looks; the name may be taken before it is used.
    std::string FreeVariant(const std::string& preferred) const;
    // Whether the regular files a and b hold the same bytes.
    bool SameContent(const std::string& a, const std::string& b) const;

    // Atomic rename within the folder; false with errno on failure.
    bool RenameReplace(const std::string& from, const std::string& to) const;
    // The same, but fails (EEXIST) when to exists: no file is ever replaced.
    bool RenameNoReplace(const std::string& from, const std::string& to) const;
    // Removes name only while it still leads to expected; refuses a
    // read-only regular file (EACCES) and a folder (EISDIR) even for root.
    // false with errno on failure, ESTALE when name leads elsewhere now.
    bool RemoveIf(const std::string& name, const platform::FileIdentity& expected) const;

    // Flushes the folder's entries to the disk; false when it cannot.
    bool Sync() const;

  private:
    Folder(int fd, std::string path, const platform::FileIdentity& identity);
    static std::shared_ptr<const Folder> Adopt(int fd, std::string path);

    const int m_fd;
    const std::string m_path;
    const platform::FileIdentity m_identity;
};

// The error of a file that is no longer the one the run found or made: a
// link or another file took its place (or the place of a folder on its path)
// meanwhile. verb: "process", "delete", ...; whose: "the search found",
// "this run wrote".
ErrorHandler ReplacedFileError(const std::string& path, const std::string& verb,
                               const std::string& whose);
