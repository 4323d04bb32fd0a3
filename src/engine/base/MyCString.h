#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A byte string with the wildcard matcher of the file search and the
// exclusion list, and number texts grouped by three digits with apostrophes.
class MyCString : public std::string {
  public:
    MyCString() = default;
    MyCString(std::string text) : std::string(std::move(text)) {}
    // Decimal text of the number, grouped: 1234567 -> "1'234'567".
    explicit MyCString(uint32_t value);
    explicit MyCString(int64_t value);

    // Whether the whole text matches the whole pattern. "?" is one character,
    // "*" any run (also empty), anything else itself; ASCII letters match
    // regardless of case unless m_caseSensitive. No classes, no escapes.
    // Runs in O(pattern x text) at worst, never exponential.
    bool Match(std::string_view pattern, std::string_view text) const;

    // Inserts an apostrophe between each group of three digits, from the right.
    static std::string GroupDigits(std::string_view decimal);

    bool m_caseSensitive = false;
};
