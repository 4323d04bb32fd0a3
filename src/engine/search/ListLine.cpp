/*
 * Turns a found file into one list line and back. The five numbers come first, so the path, which
 * may hold spaces, is all the rest of the line.
 */
#include "engine/search/ListLine.h"

#include <charconv>

#include "engine/files/Platform.h"

std::string ListLine(const FoundFile& file) {
    // A file found without an identity is written as device 0, inode 0.
    const platform::FileIdentity identity = file.identity.value_or(platform::FileIdentity{});
    return std::to_string(identity.device) + ' ' + std::to_string(identity.inode) + ' ' +
           std::to_string(file.root.device) + ' ' + std::to_string(file.root.inode) + ' ' +
           std::to_string(file.rootLength) + ' ' + file.path;
}

std::optional<FoundFile> ParseListLine(const std::string& line) {
    uint64_t numbers[5] = {};
    const char* at = line.data();
    const char* const end = line.data() + line.size();
    for (uint64_t& number : numbers) {
        const auto [next, error] = std::from_chars(at, end, number);
        // Each number must be followed by exactly one space. A sign, a value past uint64_t, or a
        // line that ends after a number fails.
        if (error != std::errc() || next == end || *next != ' ') {
            return std::nullopt;
        }
        at = next + 1;
    }
    FoundFile file;
    file.path.assign(at, end);
    file.name = platform::FileNamePart(file.path);
    file.identity = platform::FileIdentity{numbers[0], numbers[1]};
    file.root = {numbers[2], numbers[3]};
    file.rootLength = numbers[4];
    const std::string folder = platform::DirectoryPart(file.path);
    // For "/home/u/a/b", root length 8 gives root "/home/u/", which ends on '/'. A length of 0,
    // one past the folder part, or one cutting a name in two fails.
    if (file.name.empty() || folder.empty() || folder.front() != '/' || file.rootLength == 0 ||
        file.rootLength > folder.size() || file.path[file.rootLength - 1] != '/') {
        return std::nullopt;
    }
    return file;
}
