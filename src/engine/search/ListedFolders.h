#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/DirectoryReader.h"
#include "engine/search/MyObject.h"

class Folder;

// Finds the files of the file list again for the processing pass, through
// the folders the search went through: the folder it started at is opened as
// the user named it and must still be the one searched; every folder below
// it is opened without following a link. Keeps the roots and the last folder
// open, since a list comes folder by folder. One per thread.
class ListedFolders {
  public:
    // The file that line names, looked up in its folder (stamp and length
    // as it is now). Nothing for a line that is no list line, or a file or
    // folder that is gone: such lines are skipped. A file whose folder is no
    // longer the one searched comes without folder: the object refuses it.
    std::optional<FoundFile> Look(const std::string& line);

  private:
    struct Root {
        std::string path;
        platform::FileIdentity identity;
        std::shared_ptr<const Folder> folder;  // null: gone or replaced
        bool replaced = false;
    };

    const Root& RootOf(const std::string& path, const platform::FileIdentity& identity);

    std::vector<Root> m_roots;
    std::string m_lastPath;
    std::shared_ptr<const Folder> m_last;
};
