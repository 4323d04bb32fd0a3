/*
 * Turns stored option numbers into the words that reports print, by indexing a table kept in enum
 * order; any value outside its table yields "Unknown".
 */
#include "engine/base/Enumerations.h"

#include <array>

namespace {
template <size_t N>
std::string WordOf(const std::array<const char*, N>& words, int32_t value) {
    // Negative values are tested first, so the cast to size_t can't wrap them into range.
    if (value < 0 || static_cast<size_t>(value) >= N) {
        return "Unknown";
    }
    return words[static_cast<size_t>(value)];
}
}  // namespace

std::string ModalityWord(int32_t value) {
    return WordOf(std::array{"Encryption", "Decryption", "Automatic"}, value);
}

std::string OperationModeWord(int32_t value) {
    return WordOf(std::array{"ecb", "cbc", "cfb", "ofb"}, value);
}

std::string CompressionEngineWord(int32_t value) {
    return WordOf(std::array{"null", "gzip", "bzip2"}, value);
}
