#include "engine/search/ListedFolders.h"

#include <cerrno>

#include "engine/files/Folder.h"
#include "engine/files/Platform.h"
#include "engine/search/ListLine.h"

namespace {

// A folder that is simply not there (any more), or that can no longer be
// entered, is no error: its files are skipped like any file that vanished
// after the search. A link or a file on the way is.
bool IsGone(int error) {
    return error == ENOENT || error == EACCES;
}

}  // namespace

const ListedFolders::Root& ListedFolders::RootOf(const std::string& path,
                                                 const platform::FileIdentity& identity) {
    for (const Root& root : m_roots) {
        if (root.path == path && root.identity == identity) {
            return root;
        }
    }
    Root root{path, identity, Folder::Open(path)};
    const int error = errno;
    if (root.folder && !(root.folder->Identity() == identity)) {
        root.folder.reset();
        root.replaced = true;
    } else if (!root.folder) {
        root.replaced = !IsGone(error);
    }
    m_roots.push_back(std::move(root));
    return m_roots.back();
}

std::optional<FoundFile> ListedFolders::Look(const std::string& line) {
    std::optional<FoundFile> file = ParseListLine(line);
    if (!file) {
        return std::nullopt;
    }
    const std::string folderPath = platform::DirectoryPart(file->path);
    if (folderPath != m_lastPath || !m_last) {
        m_last.reset();
        m_lastPath.clear();
        const Root& root = RootOf(file->path.substr(0, file->rootLength), file->root);
        if (!root.folder) {
            if (!root.replaced) {
                return std::nullopt;
            }
            return file;  // refused by the object: no folder
        }
        const std::string below = folderPath.substr(file->rootLength);
        std::shared_ptr<const Folder> folder =
            below.empty() ? root.folder : root.folder->OpenBelow(below);
        if (!folder) {
            if (IsGone(errno)) {
                return std::nullopt;
            }
            return file;
        }
        m_last = std::move(folder);
        m_lastPath = folderPath;
    }
    const auto stamp = m_last->StampOf(file->name);
    if (!stamp) {
        return std::nullopt;
    }
    file->folder = m_last;
    file->stamp = stamp;
    file->length = stamp->size;
    return file;
}
