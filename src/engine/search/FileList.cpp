#include "engine/search/FileList.h"

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/files/UserFolder.h"

std::string CreateFileList(MyFile& list) {
    std::string folder = platform::GetTempDirectory();
    // The list is read back by its name: in a folder where someone else can
    // rename entries, theirs could take its place between the passes.
    if (!platform::OthersCannotChange(folder)) {
        folder = platform::PerUserFolder();
    }
    return CreateFileList(list,
                          [&folder] { return platform::UniqueTempName(folder, "~files.tmp"); });
}

std::string CreateFileList(MyFile& list, const std::function<std::string()>& nextName) {
    for (unsigned attempt = 1;; ++attempt) {
        const std::string path = nextName();
        try {
            list.OpenNew(path);
            return path;
        } catch (const ErrorHandler&) {
            // Someone made the name between choosing and creating it: take the
            // next. Any other failure is final.
            if (!platform::PathExists(path) || attempt >= 100) {
                throw;
            }
            list.Close();
        }
    }
}
