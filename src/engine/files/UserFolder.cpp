#include "engine/files/UserFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "engine/base/ErrorHandler.h"
#include "engine/files/Platform.h"

namespace platform {

namespace {

constexpr const char* kFolderName = "quillvane-lite";

bool OnlyOwnerAndRootWrite(const struct stat& info, bool stickyWillDo) {
    const bool owner = info.st_uid == geteuid() || info.st_uid == 0;
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return S_ISDIR(info.st_mode) && owner &&
           (!othersWrite || (stickyWillDo && (info.st_mode & S_ISVTX) != 0));
}

// The folder of the user's home where caches go, or nothing.
std::optional<std::string> CacheHome() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/') {
        return std::string(cache);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* entry = getpwuid(geteuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') {
        return std::nullopt;
    }
    return std::string(home) + "/.cache";
}

// Makes folder (mode 0700) when it is missing and its parent is safe, and
// returns whether it is the user's own: a real folder on a way
// OthersCannotChange, owned by the user and writable by no one else.
bool MakeOwnFolder(const std::string& folder) {
    const std::string parent = DirectoryPart(folder);
    // Nothing is made where someone else could take it over.
    if (!OthersCannotChange(parent)) {
        return false;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        return false;
    }
    if (info.st_uid != geteuid() || !OnlyOwnerAndRootWrite(info, false)) {
        errno = EACCES;
        return false;
    }
    return true;
}

}  // namespace

bool OthersCannotChange(const std::string& folder) {
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return false;
    }
    // Every folder from the root down to folder itself.
    std::string way = resolved;
    for (;;) {
        struct stat info {};
        if (stat(way.empty() ? "/" : way.c_str(), &info) != 0 ||
            !OnlyOwnerAndRootWrite(info, true)) {
            return false;
        }
        if (way.empty()) {
            return true;
        }
        way.erase(way.rfind('/'));
    }
}

std::string PerUserFolder() {
    if (const auto cache = CacheHome()) {
        // The cache folder itself may be missing on a fresh account.
        if ((OthersCannotChange(*cache) || MakeOwnFolder(*cache)) &&
            MakeOwnFolder(*cache + "/" + kFolderName)) {
            return *cache + "/" + kFolderName + "/";
        }
    }
    const std::string shared = "/tmp/" + std::string(kFolderName) + "-" + std::to_string(geteuid());
    if (MakeOwnFolder(shared)) {
        return shared + "/";
    }
    throw ErrorHandler(errno != 0 ? errno : EACCES, "Unable to get $TMP directory");
}

}  // namespace platform
