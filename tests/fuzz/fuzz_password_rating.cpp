// The password rating on arbitrary bytes: every count stays consistent with
// the password, the score in 0..100 and the level in 0..5, one for the other.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "engine/base/MyPasswordRating.h"

namespace {

// Prints the broken rule to standard error and aborts, so libFuzzer keeps the input as a crash and
// the message tells which rule failed.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "rating broke its rule: %s\n", what);
        std::abort();
    }
}

}  // namespace

// The whole input is the password, NUL and non-ASCII bytes included, so the byte count is the
// expected length.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view password(reinterpret_cast<const char*>(data), size);
    MyPasswordRating rating;
    rating.Rate(password);
    const int32_t length = static_cast<int32_t>(size);
    Require(rating.m_length == length, "length");
    // The four class counts must add up to the length.
    Require(
        rating.m_upperCount + rating.m_lowerCount + rating.m_digitCount + rating.m_symbolCount ==
            length,
        "every byte in one class");
    Require(rating.m_middleCount >= 0 && rating.m_middleCount <= length, "middle count");
    Require(rating.m_repeatPenalty >= 0, "repeat penalty");
    Require(rating.m_password.View() == password, "kept copy");
    const int32_t score = rating.GetScore();
    const int32_t level = rating.GetLevel();
    Require(score >= 0 && score <= 100, "score range");
    // Score bands: 0 gives level 0, 19 gives 1, 20 gives 2, 79 gives 4, and 80 up to 100 gives 5.
    Require(level == (score == 0   ? 0
                      : score < 20 ? 1
                      : score < 40 ? 2
                      : score < 60 ? 3
                      : score < 80 ? 4
                                   : 5),
            "level from score");
    // A fresh object rating the same bytes must reach the same m_score.
    MyPasswordRating again;
    again.Rate(password);
    Require(again.m_score == rating.m_score, "same password, same score");
    return 0;
}
