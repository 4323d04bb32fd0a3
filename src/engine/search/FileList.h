#pragma once

#include <functional>
#include <string>

class MyFile;

// Creates the run's file list: a new, empty, owner-only file named
// platform::GetTempDirectory() + "~files.tmp" + a number, never opened through
// an existing file or link; a name taken meanwhile is passed over for the
// next. A temporary folder in which others could rename the list (see
// platform::OthersCannotChange) gives way to platform::PerUserFolder().
// REQUIRES: list closed. Leaves it open in write mode and returns the path.
// Raises -5 like MyFile::OpenNew, or the temporary folder's error.
std::string CreateFileList(MyFile& list);

// The same with the candidate names made by nextName.
std::string CreateFileList(MyFile& list, const std::function<std::string()>& nextName);
