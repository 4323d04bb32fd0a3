/*
 * Rates a password by counting its character classes, adjacent pairs of one class, three-byte runs
 * taken from the alphabet, digits and punctuation, and repeated characters. Bonuses and deductions
 * are then summed into a raw score kept in m_score. GetScore and GetLevel only clamp and band the
 * score of the last Rate. The password is copied into a SecretString so its bytes are wiped when
 * replaced or released. Classes are tested as plain ASCII without a locale, so results don't
 * depend on the system.
 */
#include "engine/base/MyPasswordRating.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace {

bool IsUpper(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}
bool IsLower(unsigned char c) {
    return c >= 'a' && c <= 'z';
}
bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool IsSymbol(unsigned char c) {
    // Covers everything that is not an ASCII letter or digit, including blanks, control bytes and
    // bytes of 128 and up.
    return !IsUpper(c) && !IsLower(c) && !IsDigit(c);
}

unsigned char FoldCase(unsigned char c) {
    return IsUpper(c) ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// When case matters this is a plain find; otherwise it is a naive scan comparing folded bytes at
// each start. An empty part is found in any text.
bool Contains(std::string_view text, std::string_view part, bool ignoreCase) {
    if (!ignoreCase) {
        return text.find(part) != std::string_view::npos;
    }
    for (size_t start = 0; start + part.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < part.size() && FoldCase(static_cast<unsigned char>(text[start + i])) ==
                                      FoldCase(static_cast<unsigned char>(part[i]))) {
            ++i;
        }
        if (i == part.size()) {
            return true;
        }
    }
    return false;
}

// Single-precision on purpose: the penalty's rounding is part of the score.
int32_t RepeatPenalty(std::string_view password) {
    const int32_t length = static_cast<int32_t>(password.size());
    float sum = 0.0f;
    int32_t repeated = 0;
    for (int32_t a = 0; a < length; ++a) {
        bool found = false;
        for (int32_t b = 0; b < length; ++b) {
            if (b != a && password[a] == password[b]) {
                // For each character that occurs elsewhere, the length divided by each distance
                // (integer division) is added. After each repeated character, the running sum is
                // divided by the count of characters not yet repeated.
                sum += static_cast<float>(length / std::abs(a - b));
                found = true;
            }
        }
        if (found) {
            ++repeated;
            // When every character is repeated the divisor would be 0, so that last division is
            // skipped. "aa" gives 2, divided by 1, then plus 2: a sum of 4.
            if (length - repeated != 0) {
                sum /= static_cast<float>(length - repeated);
            }
        }
    }
    // The sum is rounded up, so 0.5 already costs one point.
    return static_cast<int32_t>(std::ceil(sum));
}

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "01234567890";
// The blank and the ASCII punctuation in code order.
constexpr std::string_view kSymbols = " !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
// Catches a symbol lost or added in the literal; the escaped quote and backslash each count as one
// byte.
static_assert(kSymbols.size() == 33);

}  // namespace

int32_t MyPasswordRating::CountSequences(std::string_view password, std::string_view reference,
                                         bool ignoreCase) {
    int32_t count = 0;
    // For the 26 letters this tries 23 windows, "abc" through "wxy".
    for (size_t start = 0; start + 3 < reference.size(); ++start) {
        const std::string_view window = reference.substr(start, 3);
        // The reversed window catches descending runs, so "cba" counts for "abc"; a window counts
        // once however often either form occurs.
        const std::array<char, 3> reversed{window[2], window[1], window[0]};
        if (Contains(password, window, ignoreCase) ||
            Contains(password, std::string_view(reversed.data(), reversed.size()), ignoreCase)) {
            ++count;
        }
    }
    return count;
}

void MyPasswordRating::Rate(std::string_view password) {
    // An empty view may carry no data pointer at all; there is nothing to copy.
    if (password.empty()) {
        m_password.Wipe();
    } else {
        m_password.Assign(password);
    }
    m_length = static_cast<int32_t>(password.size());
    const int32_t length = m_length;

    // All counters are reset so a second Rate doesn't add to the first password's counts.
    m_upperCount = m_lowerCount = m_digitCount = m_symbolCount = 0;
    m_middleCount = m_consecutiveLower = m_consecutiveUpper = m_consecutiveDigits = 0;
    for (int32_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(password[i]);
        m_upperCount += IsUpper(c);
        m_lowerCount += IsLower(c);
        m_digitCount += IsDigit(c);
        m_symbolCount += IsSymbol(c);
        // Only inner positions count: in "a1b!" the 1 counts, but the final ! does not.
        if ((IsDigit(c) || IsSymbol(c)) && i > 0 && i < length - 1) {
            ++m_middleCount;
        }
        if (i < length - 1) {
            const auto d = static_cast<unsigned char>(password[i + 1]);
            m_consecutiveUpper += IsUpper(c) && IsUpper(d);
            m_consecutiveLower += IsLower(c) && IsLower(d);
            m_consecutiveDigits += IsDigit(c) && IsDigit(d);
        }
    }

    m_repeatPenalty = RepeatPenalty(password);
    // Letters compare with case folded, so "AbC" counts as the run "abc".
    m_sequentialLetters = CountSequences(password, kLetters, true);
    m_sequentialDigits = CountSequences(password, kDigits);
    m_sequentialSymbols = CountSequences(password, kSymbols);

    int32_t score = 4 * length + 6 * m_symbolCount + 2 * m_middleCount;
    // A class bonus applies only when that class is present but not alone. "Ab" gets 2*(2-1) for
    // its upper case and the same for its lower case.
    if (m_upperCount > 0 && m_upperCount < length) {
        score += 2 * (length - m_upperCount);
    }
    if (m_lowerCount > 0 && m_lowerCount < length) {
        score += 2 * (length - m_lowerCount);
    }
    if (m_digitCount > 0 && m_digitCount < length) {
        score += 4 * m_digitCount;
    }
    // Each of the five requirements adds 0 or 1, and the bonus needs at least four. "Abcdefg1"
    // meets length, upper, lower and digit, so it gets +8.
    const int32_t requirements = (length >= 8) + (m_upperCount > 0) + (m_lowerCount > 0) +
                                 (m_digitCount > 0) + (m_symbolCount > 0);
    if (requirements > 3) {
        score += 2 * requirements;
    }
    // Passwords of only letters or only digits lose a point per character. An empty password meets
    // both tests with 0 == 0 but loses nothing.
    if (m_upperCount + m_lowerCount == length) {
        score -= m_upperCount + m_lowerCount;
    }
    if (m_digitCount == length) {
        score -= m_digitCount;
    }
    score -= 2 * (m_consecutiveUpper + m_consecutiveLower + m_consecutiveDigits);
    score -= 3 * (m_sequentialLetters + m_sequentialDigits + m_sequentialSymbols);
    score -= m_repeatPenalty;
    // The raw score may lie below 0 or above 100. "aa" scores 8, minus 2 for letters only, minus 2
    // for one lower pair, minus a repeat penalty of 4, giving 0.
    m_score = score;
}

int32_t MyPasswordRating::GetScore() const {
    // The score is clamped here and not in Rate, so m_score keeps the raw value.
    return m_score < 0 ? 0 : (m_score > 100 ? 100 : m_score);
}

int32_t MyPasswordRating::GetLevel() const {
    const int32_t score = GetScore();
    if (score == 0) {
        return 0;
    }
    if (score < 20) {
        return 1;
    }
    if (score < 40) {
        return 2;
    }
    if (score < 60) {
        return 3;
    }
    // 80 and 100 give 5; 79 gives 4.
    return score < 80 ? 4 : 5;
}

std::string PasswordLevelWord(int32_t level) {
    static constexpr std::array<const char*, 6> kWords{"not available", "very low", "low",
                                                       "mid-level",     "strong",   "best"};
    if (level < 0 || level >= static_cast<int32_t>(kWords.size())) {
        return "Unknown";
    }
    return kWords[static_cast<size_t>(level)];
}
