#pragma once

#include <optional>
#include <string>

// Where the one window of a user on one display can be found: a folder that
// only the user can enter (mode 0700, owned by the user, not a link), and in
// it the lock the running window holds and the socket it listens on.
struct InstancePlace {
    std::string folder;
    std::string lockPath;
    std::string socketPath;
};

// The place below runtimeDir ($XDG_RUNTIME_DIR; /tmp, in a folder named
// after the user's id, when that is no folder) for display. Creates the folder, or
// takes it back to mode 0700 when it is the user's own. nullopt with why
// when it belongs to someone else, is no folder, or the socket's path would
// not fit a socket address.
std::optional<InstancePlace> PrepareInstancePlace(const std::string& runtimeDir,
                                                  const std::string& display, std::string& why);

// A name for the display the program shows its windows on, as the platform
// plugin names it ("xcb", "wayland", "offscreen", ...): the X display
// without its screen number, the Wayland socket's name, else the platform.
std::string DisplayName(const std::string& platform);
