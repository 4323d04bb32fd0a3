/*
 * Each number constructor formats its value with to_string and passes the text through
 * GroupDigits; a leading minus sign is kept outside the groups.
 */
#include "engine/base/MyCString.h"

MyCString::MyCString(uint32_t value) : std::string(GroupDigits(std::to_string(value))) {}

MyCString::MyCString(int64_t value) : std::string(GroupDigits(std::to_string(value))) {}

std::string MyCString::GroupDigits(std::string_view decimal) {
    const size_t sign = (!decimal.empty() && decimal.front() == '-') ? 1 : 0;
    std::string grouped(decimal.substr(0, sign));
    const std::string_view digits = decimal.substr(sign);
    for (size_t i = 0; i < digits.size(); ++i) {
        // An apostrophe goes before each digit that has a multiple of three digits to its right.
        // For "-1234567" (7 digits) that is i=1 and i=4, giving "-1'234'567".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += '\'';
        }
        grouped += digits[i];
    }
    return grouped;
}
