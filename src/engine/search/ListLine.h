#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/search/MyObject.h"

// One line of the file list, without its line feed: what the search found,
// and how the processing pass finds the same file again:
// "<device> <inode> <root device> <root inode> <root length> <path>", the
// numbers in decimal, the root being the path's first <root length> bytes.
std::string ListLine(const FoundFile& file);

// The file a list line names, as the search found it: path, name, identity,
// root. Nothing is looked up. Nothing for a line of any other form.
std::optional<FoundFile> ParseListLine(const std::string& line);

// ReadLine's window for the list: the longest listed path, its numbers and
// its line feed.
constexpr uint32_t kListLineWindow = 4096 + 128;
