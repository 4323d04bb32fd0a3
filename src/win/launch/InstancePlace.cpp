/*
 * Works out where one user's single window on one display keeps its lock and its socket, and
 * prepares that folder. PrepareInstancePlace picks the runtime directory or a per-uid folder under
 * /tmp, builds both file names from the display name made file-safe, and checks that the socket
 * path fits before it creates or repairs the folder. DisplayName derives that name, so two starts
 * on one display meet at the same files.
 */
#include "win/launch/InstancePlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "win/launch/OwnedFd.h"

namespace {

// Letters, digits, '.', '-' and '_' stay; anything else becomes '_'.
std::string FileNameSafe(const std::string& text) {
    // Example: "x11-:0" becomes "x11-_0", so a display name can never add a slash to the path.
    std::string safe;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        safe += plain ? c : '_';
    }
    return safe;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Makes sure folder is a folder of this user that nobody else can enter.
bool MakePrivateFolder(const std::string& folder, std::string& why) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    // O_NOFOLLOW refuses a symbolic link in the folder's place, and the checks below go through
    // this descriptor, so they concern the very folder that was opened.
    const OwnedFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.IsOpen()) {
        why = "cannot open " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0 || info.st_uid != getuid()) {
        why = folder + " belongs to another user";
        return false;
    }
    // The mask keeps the set-id and sticky bits, so an extra bit triggers fchmod just as looser
    // permissions do; a folder already at 0700 is left untouched.
    if ((info.st_mode & 07777) != 0700 && fchmod(fd.Get(), 0700) != 0) {
        why = "cannot make " + folder + " private: " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::optional<InstancePlace> PrepareInstancePlace(const std::string& runtimeDir,
                                                  const std::string& display, std::string& why) {
    InstancePlace place;
    struct stat info {};
    const bool runtimeDirThere =
        !runtimeDir.empty() && stat(runtimeDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    place.folder = runtimeDirThere ? runtimeDir + "/quillvane-lite"
                                   : "/tmp/quillvane-lite-" + std::to_string(getuid());
    const std::string base = place.folder + "/quilldesk-" + FileNameSafe(display);
    place.socketPath = base + ".socket";
    place.lockPath = base + ".lock";
    // sun_path needs room for the terminating NUL, hence >=; this is checked before anything is
    // created on disk.
    if (place.socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        why = "the socket's path " + place.socketPath + " is too long";
        return std::nullopt;
    }
    if (!MakePrivateFolder(place.folder, why)) {
        return std::nullopt;
    }
    return place;
}

std::string DisplayName(const std::string& platform) {
    if (platform == "xcb") {
        // ":0" and ":0.0" are one display.
        std::string display = Environment("DISPLAY");
        // The dot is sought only after the last colon: ":0.0" is cut to ":0" and "host:10.0" to
        // "host:10"; with no colon nothing is cut.
        const size_t colon = display.rfind(':');
        const size_t dot = display.find('.', colon == std::string::npos ? 0 : colon);
        if (colon != std::string::npos && dot != std::string::npos) {
            display.resize(dot);
        }
        return "x11-" + display;
    }
    if (platform.rfind("wayland", 0) == 0) {
        const std::string socket = Environment("WAYLAND_DISPLAY");
        return "wayland-" + (socket.empty() ? std::string("wayland-0") : socket);
    }
    return platform;
}
