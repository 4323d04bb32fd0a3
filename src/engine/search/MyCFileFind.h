#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/files/DirectoryReader.h"
#include "engine/search/MyObject.h"

class MyFile;
class MyStream;

// A pattern (or dropped item) that brought no file to the search.
struct UnmatchedPattern {
    enum class Why {
        NothingMatches,  // the folder is there; no file in it (or below it) matches
        NoSuchPath,      // the named file or folder does not exist: a failure (-45)
        NotAFile,        // it names a link, FIFO, socket or device: skipped
    };
    Why why = Why::NothingMatches;
    std::string pattern;  // as given
    std::string mask;     // the file-name mask searched
    // Absolute: the folder searched (with its '/') for NothingMatches, else
    // the path named.
    std::string where;
    bool recursive = false;
};

// The line that says so: "no file matches '*.txt' in /home/u/docs/ (nor below
// it)", "/home/u/link is not a regular file; it is skipped".
std::string UnmatchedText(const UnmatchedPattern& unmatched);

// The file search: finds the regular files a pattern names and hands each to
// Found, or replays a file list. Symbolic links are neither followed nor
// taken (so a walk never loops), FIFOs, sockets and devices are skipped,
// hidden files are taken like any other, the program's own temporary files
// and file lists never (see LeftoverSweep, which removes those of runs that
// ended); a folder that cannot be read is reported (-45) and counted in
// m_refusedCount, one that vanished is skipped. Paths handed to Found are
// absolute and cleaned.
class MyCFileFind {
  public:
    virtual ~MyCFileFind() = default;

    // pattern: a file, a folder (with or without trailing '/') or a wildcard
    // mask in a folder; a name without '/' is looked for in the current folder
    // (and below it when m_recursive). Calls Found once per file, also across
    // several calls on this finder. A pattern that brings no file goes into
    // m_unmatched; one that names nothing that exists is also reported (-45)
    // and counted in m_refusedCount. Raises whatever Found raises.
    void Search(const std::string& pattern);
    // Sets m_searchPath and m_mask, then walks: a search path ending in a
    // wildcard component ("dir/*") walks that folder; any other path is the one
    // entry it names (not followed when a link): a file taken when its name
    // matches the mask, a folder entered only when m_recursive.
    void Walk(const std::string& searchPath, const std::string& mask);
    // Walks the one entry that path names, whatever characters its name holds
    // (a dropped item named "a*b" is that file, not a mask): a file taken when
    // its name matches mask, a folder entered only when m_recursive. Sets
    // m_searchPath and m_mask like Walk; an entry that brings no file goes
    // into m_unmatched like a pattern of Search.
    void WalkEntry(const std::string& path, const std::string& mask);
    // Reads list line by line and hands each file it (still) names to Found,
    // with its folder opened as ListedFolders opens it; lines that name
    // nothing are skipped without a word. Raises the errors of
    // MyFile::ReadLine, and whatever Found raises.
    void ProcessList(MyFile& list);
    // The file at path is never taken by a search, under whatever name it is
    // found: the run's own file list and log. A missing path is ignored.
    void Exclude(const std::string& path);

    // Called for every file found.
    virtual void Found(const FoundFile& file) = 0;

    std::string m_mask;
    std::string m_searchPath;
    bool m_recursive = true;
    bool m_caseSensitive = false;
    // Receives a level-2 ">>> ERROR(-45)" line for each path that matched but
    // cannot be listed, and for each folder that cannot be read, and an Idle
    // call for each folder searched (which may raise a break); may be null.
    MyStream* m_stream = nullptr;
    // Such paths (files, or folders not searched) so far.
    uint32_t m_refusedCount = 0;
    // The patterns and entries that brought no file, in the order searched.
    std::vector<UnmatchedPattern> m_unmatched;

    // A list line carries one path and must be opened again by the system.
    static constexpr size_t kMaxListedPath = 4095;

  private:
    struct FolderChain {
        platform::FileIdentity identity;
        const FolderChain* parent;
    };

    // Search without the note of a pattern that brings nothing.
    void SearchPattern(const std::string& pattern);
    // WalkEntry without the note of an entry that brings nothing.
    void VisitEntry(const std::string& path, const std::string& mask);
    // Notes pattern (named: the name of one entry, not a mask) in m_unmatched
    // when nothing matched or was refused since the counts before.
    void NoteUnmatched(const std::string& pattern, bool named, uint64_t matchedBefore,
                       uint32_t refusedBefore);
    // A file of the program's own (own_names) is never taken; one left behind
    // by a run that ended is removed. True for such a name.
    bool SkipOwnFile(const std::string& folder, const platform::FileIdentity& folderIdentity,
                     const platform::DirectoryEntry& entry);
    void WalkFolder(const std::string& folder, const platform::FileIdentity* mustBe,
                    const std::string& filter, const FolderChain* parent);
    void Consider(const std::string& folder, const platform::FileIdentity& folderIdentity,
                  const platform::DirectoryEntry& entry);
    // Reports path when it cannot go into the list; true when refused.
    bool Refused(const std::string& path, bool isFolder);
    // Reports and counts a folder (with its trailing '/') that cannot be read.
    void ReportUnsearchable(const std::string& folder, const std::string& reason);

    // The folder the walk under way started at (with its '/'), and which.
    std::string m_rootPath;
    platform::FileIdentity m_rootIdentity;
    std::vector<platform::FileIdentity> m_excluded;
    // Files that matched (also those not taken again, or excluded).
    uint64_t m_matchedCount = 0;
    // Directory entries already taken: folder device, folder inode, name.
    std::set<std::tuple<uint64_t, uint64_t, std::string>> m_taken;
};
