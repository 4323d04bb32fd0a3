#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/files/DirectoryReader.h"

class Folder;

// Flushes folders after renames in them, shared by every file of a run: a
// folder stays open while its files are processed, and one fsync serves every
// rename made in it before that fsync began, whichever thread asks (rename A,
// rename B, flush the folder once, then both originals may go).
class FolderSync {
  public:
    FolderSync() = default;
    ~FolderSync();
    FolderSync(const FolderSync&) = delete;
    FolderSync& operator=(const FolderSync&) = delete;

    // Returns once every rename made in folder before this call is on the
    // disk. Best effort, as a file system that cannot flush folders is no
    // error.
    void AfterRename(const Folder& folder);

  private:
    struct Entry;
    std::shared_ptr<Entry> Find(const Folder& folder);

    std::mutex m_lock;
    std::list<std::shared_ptr<Entry>> m_recent;  // most recently used first
};
