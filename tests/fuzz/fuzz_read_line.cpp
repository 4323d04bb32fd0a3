// MyFile::ReadLine over a file of arbitrary bytes, against the rule it
// implements: each line ends at the first line feed, which must lie within
// the window; the line is cut at its first NUL byte; the next call starts
// after the line feed; the end of the file gives 0.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/base/ErrorHandler.h"
#include "engine/files/MyFile.h"
#include "fuzz_support.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "ReadLine broke its rule: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder folder;
    const std::string path = folder.Path() + "lines";
    FILE* out = std::fopen(path.c_str(), "wb");
    Require(out != nullptr && std::fwrite(data, 1, size, out) == size, "test file written");
    std::fclose(out);

    const std::string_view content(reinterpret_cast<const char*>(data), size);
    MyFile file(path, OpenMode::Read);
    size_t position = 0;
    std::string line;
    for (;;) {
        const std::string_view rest = content.substr(position);
        const size_t feed = rest.substr(0, MyFile::kLineWindow).find('\n');
        uint32_t got = 0;
        try {
            got = file.ReadLine(line);
        } catch (const ErrorHandler&) {
            Require(!rest.empty() && feed == std::string_view::npos, "error only without EOL");
            break;
        }
        if (rest.empty()) {
            Require(got == 0 && line.empty(), "0 and an empty line at the end");
            break;
        }
        Require(feed != std::string_view::npos, "a line without EOL was returned");
        Require(got == feed + 1, "length + 1 returned");
        const std::string_view expected = rest.substr(0, feed);
        Require(line == expected.substr(0, expected.find('\0')), "line cut at NUL");
        position += got;
        Require(file.Seek(0, 1) == static_cast<int64_t>(position), "position after the EOL");
    }
    return 0;
}
