/*
 * Turns patterns into calls of Found. Search reduces a pattern to a search path and mask, Walk and
 * WalkEntry choose a folder to list or one entry, WalkFolder recurses, and Consider filters each
 * file by mask, exclusion, duplicate entry and path limits. Each walk records the folder it
 * started at in m_rootPath and m_rootIdentity, and every found file carries them so that
 * ProcessList, through ListedFolders, can reach it again from that root.
 */
#include "engine/search/MyCFileFind.h"

#include <climits>
#include <cstring>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyCString.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/search/ListLine.h"
#include "engine/search/ListedFolders.h"

using platform::DirectoryEntry;
using platform::EntryType;
using platform::FileIdentity;

// A listed path and its line feed must fit ReadLine's window, and the path
// must be one the system can open again.
static_assert(MyCFileFind::kMaxListedPath + 1 <= MyFile::kLineWindow);
// Each of the five numbers takes at most 20 decimal digits plus its space, 21 bytes.
static_assert(MyCFileFind::kMaxListedPath + 1 + 5 * 21 <= kListLineWindow);
static_assert(MyCFileFind::kMaxListedPath < PATH_MAX);

namespace {

bool HasWildcard(const std::string& text) {
    return text.find_first_of("*?") != std::string::npos;
}

}  // namespace

void MyCFileFind::Search(const std::string& pattern) {
    std::string working = pattern;
    if (!HasWildcard(pattern)) {
        bool isFolder = pattern == "." || pattern == "..";
        if (!isFolder) {
            const auto entry = platform::LookUpEntry(pattern, false);
            isFolder = entry && entry->type == EntryType::Folder;
        }
        if (isFolder) {
            const std::string full = platform::AbsolutePath(pattern);
            if (full.empty()) {
                return;
            }
            // "/" stays "/" rather than becoming "//".
            working = full == "/" ? full : full + "/";
        }
    }
    if (!working.empty() && working.back() == '/') {
        Walk(working + "*", "*");
        return;
    }
    const size_t slash = working.rfind('/');
    if (slash == std::string::npos) {
        Walk("*", working);
        return;
    }
    Walk(working.substr(0, slash) + "/*", working.substr(slash + 1));
}

// Only the last component decides. With a wildcard in it, its folder is listed and that component
// filters the entries, folders included, while m_mask is matched against files in Consider.
void MyCFileFind::Walk(const std::string& searchPath, const std::string& mask) {
    m_searchPath = searchPath;
    m_mask = mask;
    const size_t slash = searchPath.rfind('/');
    const std::string last = slash == std::string::npos ? searchPath : searchPath.substr(slash + 1);
    if (HasWildcard(last)) {
        const std::string folder = platform::AbsolutePath(
            slash == std::string::npos ? "." : searchPath.substr(0, slash + 1));
        if (!folder.empty()) {
            WalkFolder(folder, nullptr, last, nullptr);
        }
        return;
    }
    WalkEntry(searchPath, mask);
}

void MyCFileFind::WalkEntry(const std::string& entryPath, const std::string& mask) {
    m_searchPath = entryPath;
    m_mask = mask;
    const std::string path = platform::AbsolutePath(entryPath);
    const auto entry = path.empty() ? std::nullopt : platform::LookUpEntry(path, false);
    if (!entry) {
        return;
    }
    // A named file is its own walk. Its folder becomes m_rootPath, so its list line reopens it
    // through that folder.
    if (entry->type == EntryType::Folder) {
        if (m_recursive) {
            WalkFolder(path, &entry->identity, "*", nullptr);
        }
    } else if (entry->type == EntryType::File) {
        const std::string folder = platform::DirectoryPart(path);
        if (const auto folderEntry = platform::LookUpEntry(folder, true)) {
            m_rootPath = folder;
            m_rootIdentity = folderEntry->identity;
            Consider(folder, folderEntry->identity, *entry);
        }
    }
}

void MyCFileFind::WalkFolder(const std::string& folder, const FileIdentity* mustBe,
                             const std::string& filter, const FolderChain* parent) {
    const std::string prefix = folder == "/" ? folder : folder + "/";
    if (Refused(prefix, true)) {
        return;
    }
    int failure = 0;
    const auto listing = platform::ListFolder(folder, mustBe, &failure);
    // A listing can succeed yet hold an entry it could not read. The folder is still reported, and
    // the entries that were read are walked.
    const int error = listing ? listing->unreadableEntry : failure;
    if (error != 0) {
        // Files left out unseen would otherwise pass for a complete run.
        ReportUnsearchable(prefix, std::strerror(error));
    }
    if (!listing) {
        return;
    }
    // A search through a large tree is a long loop like any other: the front
    // stays responsive and a break stops it here.
    if (m_stream != nullptr) {
        m_stream->Idle(400, 1);
    }
    // Only the outermost folder of a walk sets the root; subfolders arrive with a parent and keep
    // it.
    if (parent == nullptr) {
        m_rootPath = prefix;
        m_rootIdentity = listing->identity;
    }
    // here lives on this call's stack and links to its callers' frames, so onChain sees every
    // folder from the root down to this one.
    const FolderChain here{listing->identity, parent};
    // A folder mounted inside itself must not make the walk endless.
    const auto onChain = [&here](const FileIdentity& identity) {
        for (const FolderChain* up = &here; up != nullptr; up = up->parent) {
            if (up->identity == identity) {
                return true;
            }
        }
        return false;
    };
    MyCString matcher;
    matcher.m_caseSensitive = m_caseSensitive;
    for (const DirectoryEntry& entry : listing->entries) {
        if (filter != "*" && !matcher.Match(filter, entry.name)) {
            continue;
        }
        if (entry.type == EntryType::Folder) {
            if (m_recursive && !onChain(entry.identity)) {
                WalkFolder(prefix + entry.name, &entry.identity, "*", &here);
            }
        } else if (entry.type == EntryType::File) {
            Consider(prefix, listing->identity, entry);
        }
    }
}

void MyCFileFind::Consider(const std::string& folder, const FileIdentity& folderIdentity,
                           const DirectoryEntry& entry) {
    MyCString matcher;
    matcher.m_caseSensitive = m_caseSensitive;
    // The mask is matched here rather than in WalkFolder, so files in subfolders of a recursive
    // walk are filtered by it as well.
    if (!matcher.Match(m_mask, entry.name)) {
        return;
    }
    // Exclusion goes by identity, so an excluded file is skipped under any name or hard link.
    for (const FileIdentity& excluded : m_excluded) {
        if (excluded == entry.identity) {
            return;
        }
    }
    // One directory entry reached by two patterns (or through a linked
    // folder) is one file to process; hard links are separate names and each
    // is taken.
    if (!m_taken.emplace(folderIdentity.device, folderIdentity.inode, entry.name).second) {
        return;
    }
    const std::string path = folder + entry.name;
    if (Refused(path, false)) {
        return;
    }
    FoundFile file{path, entry.name, entry.length};
    file.identity = entry.identity;
    // rootLength tells how much of path is the walk's root.
    file.rootLength = m_rootPath.size();
    file.root = m_rootIdentity;
    Found(file);
}

void MyCFileFind::ReportUnsearchable(const std::string& folder, const std::string& reason) {
    ++m_refusedCount;
    if (m_stream != nullptr) {
        const ErrorHandler error(kUnlistablePath,
                                 "Unable to search folder " + folder + " (" + reason + ")");
        m_stream->Message(error.ErrorLine() + "\r\n", 2, false);
    }
}

bool MyCFileFind::Refused(const std::string& path, bool isFolder) {
    const std::string limit = std::to_string(kMaxListedPath);
    std::string reason;
    if (path.find('\n') != std::string::npos) {
        // A line feed would split the list line into two other paths.
        reason = "its path contains a line feed";
    } else if (isFolder && path.size() >= kMaxListedPath) {
        reason = "the paths of its files would be longer than " + limit + " bytes";
    } else if (!isFolder && path.size() > kMaxListedPath) {
        reason = "its path is longer than " + limit + " bytes";
    } else {
        return false;
    }
    // Counted whether or not there is a stream to report to.
    ++m_refusedCount;
    if (m_stream != nullptr) {
        const std::string what = isFolder ? "Unable to search folder " : "Unable to list file ";
        const ErrorHandler error(kUnlistablePath, what + path + " (" + reason + ")");
        m_stream->Message(error.ErrorLine() + "\r\n", 2, false);
    }
    return true;
}

void MyCFileFind::ProcessList(MyFile& list) {
    // One ListedFolders serves the whole list and keeps the roots and the last folder open across
    // lines. Lines that Look rejects are dropped.
    ListedFolders folders;
    std::string line;
    while (list.ReadLine(line, kListLineWindow) != 0) {
        if (const auto file = folders.Look(line)) {
            Found(*file);
        }
    }
}

void MyCFileFind::Exclude(const std::string& path) {
    const auto entry = platform::LookUpEntry(path, true);
    // A missing path, or an entry of type Other, adds nothing to m_excluded.
    if (entry && entry->type != EntryType::Other) {
        m_excluded.push_back(entry->identity);
    }
}
