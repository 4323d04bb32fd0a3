// The wildcard matcher against a plain reference: a table of which pattern
// prefixes match which text prefixes. Input: a flag byte (bit 0: case
// sensitive), then the pattern, a NUL byte and the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/base/MyCString.h"

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ReferenceMatch(std::string_view pattern, std::string_view text, bool caseSensitive) {
    // matches[p][t]: the first p pattern characters match the first t text characters.
    std::vector<std::vector<bool>> matches(pattern.size() + 1,
                                           std::vector<bool>(text.size() + 1, false));
    matches[0][0] = true;
    for (size_t p = 1; p <= pattern.size(); ++p) {
        const char c = pattern[p - 1];
        for (size_t t = 0; t <= text.size(); ++t) {
            if (c == '*') {
                matches[p][t] = matches[p - 1][t] || (t > 0 && matches[p][t - 1]);
            } else if (t > 0) {
                const char x = text[t - 1];
                const bool same = c == '?' || c == x || (!caseSensitive && Upper(c) == Upper(x));
                matches[p][t] = same && matches[p - 1][t - 1];
            }
        }
    }
    return matches[pattern.size()][text.size()];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 2000) {
        return 0;
    }
    const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = all.find('\0');
    const std::string_view pattern = all.substr(0, split);
    const std::string_view text = split == std::string_view::npos ? "" : all.substr(split + 1);
    MyCString matcher;
    matcher.m_caseSensitive = (data[0] & 1) != 0;
    if (matcher.Match(pattern, text) != ReferenceMatch(pattern, text, matcher.m_caseSensitive)) {
        std::fprintf(stderr, "Match disagrees with the reference\n");
        std::abort();
    }
    return 0;
}
