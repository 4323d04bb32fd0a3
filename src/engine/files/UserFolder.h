#pragma once

#include <string>

// Folders of the user's own, for the files the program makes for itself (the
// file list, the default log) where no temporary folder of the user's is set:
// under sudo, cron or su, /tmp is shared by every user.
namespace platform {

// Whether no one but the user and root can rename, replace or plant entries
// in folder, nor in any folder on the way to it: each is owned by the user or
// root and writable by no one else, unless it is sticky (as /tmp is: there no
// one may rename another's entry). Symbolic links on the way are resolved
// first. False when folder cannot be examined.
bool OthersCannotChange(const std::string& folder);

// The user's own folder for the program's files: "quillvane-lite" in
// $XDG_CACHE_HOME, else in ~/.cache ($HOME, else the home of the password
// database); else /tmp/quillvane-lite-<uid>. The first that is, or can be
// made (mode 0700), a folder owned by the user, writable by no one else, on a
// way OthersCannotChange. Returns it with a trailing '/'. Raises
// ErrorHandler(errno, "Unable to get $TMP directory") when none is.
std::string PerUserFolder();

}  // namespace platform
