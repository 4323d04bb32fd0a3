#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "win/settings/WindowRect.h"

struct MySettingsWin;

// Deletes a file, overwriting it first with passes rounds of 0x00, 0xFF and
// random bytes when wipe is set (at least one round). Only a regular file
// with no other name (hard link) is overwritten, through a descriptor opened
// without following a link and checked to be the file seen at path; never
// what a symbolic link points to. The name is removed only while it still
// leads to that file; a missing file is left alone. The file is deleted even
// when the wipe fails. Returns whether nothing of it is left at path (false
// with errno set when the deletion failed). Raises the file layer's
// ErrorHandler when the wipe fails, -46 when another file took its place
// meanwhile, -47 when it has other names and was not wiped, -4 before
// anything is changed when the file belongs to another user.
bool WipeAndDeleteFile(const std::string& path, bool wipe, int32_t passes);

// What the program does as its main window goes away: deletes (or wipes) the
// log when checkLogDeleteOnExit is set, then forgets every stored setting
// when checkFactory is set, or else stores the settings with the window's
// rectangle. A failure of the log removal stops neither; it is returned.
std::optional<ErrorHandler> RunExitTasks(const MySettingsWin& settings, const WindowRect& window);
