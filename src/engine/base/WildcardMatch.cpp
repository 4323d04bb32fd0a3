// The wildcard matcher of the file search and the exclusion list.
#include "engine/base/MyCString.h"

namespace {

char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool MyCString::Match(std::string_view pattern, std::string_view text) const {
    const auto same = [this](char p, char t) {
        return p == t || (!m_caseSensitive && UpperAscii(p) == UpperAscii(t));
    };
    // Greedy walk that remembers only the latest star: a later star makes every
    // earlier choice final, so backtracking never nests.
    size_t p = 0;
    size_t t = 0;
    size_t starPattern = std::string_view::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starPattern != std::string_view::npos) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}
