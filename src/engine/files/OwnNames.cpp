#include "engine/files/OwnNames.h"

#include <string_view>

namespace own_names {

namespace {

// Skips a run of at least one decimal digit (at most maxDigits) at text's
// start; false when there is none or it is longer.
bool SkipNumber(std::string_view& text, size_t maxDigits, long* value = nullptr) {
    size_t length = 0;
    long number = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
        number = number * 10 + (text[length] - '0');
        if (++length > maxDigits) {
            return false;
        }
    }
    if (length == 0) {
        return false;
    }
    text.remove_prefix(length);
    if (value != nullptr) {
        *value = number;
    }
    return true;
}

// Whether text is empty or "." and a number (a variant's suffix).
bool IsVariantSuffix(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.front() != '.') {
        return false;
    }
    text.remove_prefix(1);
    return SkipNumber(text, 9) && text.empty();
}

bool SkipPrefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

}  // namespace

std::string OfProcess(const std::string& preferred, long pid, std::size_t number) {
    return preferred + ".~" + std::to_string(pid) + "." + std::to_string(number);
}

Parsed Parse(const std::string& name) {
    std::string_view rest = name;
    if (SkipPrefix(rest, kFileListPrefix)) {
        return SkipNumber(rest, 9) && rest.empty() ? Parsed{Kind::FileList} : Parsed{};
    }
    if (SkipPrefix(rest, kUnpackTemporary)) {
        return IsVariantSuffix(rest) ? Parsed{Kind::Temporary} : Parsed{};
    }
    if (!SkipPrefix(rest, kTemporary)) {
        return {};
    }
    if (IsVariantSuffix(rest)) {
        return {Kind::Temporary};
    }
    long pid = 0;
    if (SkipPrefix(rest, ".~") && SkipNumber(rest, 9, &pid) && pid > 0 && SkipPrefix(rest, ".") &&
        SkipNumber(rest, 9) && IsVariantSuffix(rest)) {
        return {Kind::ProcessTemporary, pid};
    }
    return {};
}

}  // namespace own_names
