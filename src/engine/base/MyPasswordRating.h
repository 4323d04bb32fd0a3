#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/SecretString.h"

// Rates a password's complexity: a score from 0 to 100 and a level from 0
// ("not available") to 5 ("best"). Informative only: nothing is refused on it.
// Characters are classified as plain ASCII; every byte of 128 or more, and
// everything that is neither a letter nor a digit, is a symbol.
class MyPasswordRating {
  public:
    // Computes every field below for the password (any bytes, any length).
    void Rate(std::string_view password);

    // The raw score clamped to 0..100.
    int32_t GetScore() const;
    // 0 when GetScore() is 0; else 1 below 20, 2 below 40, 3 below 60,
    // 4 below 80, 5 from 80 up.
    int32_t GetLevel() const;

    // How many 3-byte windows of reference (and their reverses) occur in the
    // password, each window counted once. The reference's last window is not
    // tested. With ignoreCase, ASCII letters compare regardless of case.
    static int32_t CountSequences(std::string_view password, std::string_view reference,
                                  bool ignoreCase = false);

    int32_t m_length = 0;
    int32_t m_upperCount = 0;
    int32_t m_lowerCount = 0;
    int32_t m_digitCount = 0;
    int32_t m_symbolCount = 0;
    int32_t m_middleCount = 0;  // digits and symbols neither first nor last
    int32_t m_consecutiveLower = 0;
    int32_t m_consecutiveUpper = 0;
    int32_t m_consecutiveDigits = 0;
    int32_t m_sequentialLetters = 0;
    int32_t m_sequentialDigits = 0;
    int32_t m_sequentialSymbols = 0;
    int32_t m_repeatPenalty = 0;
    SecretString m_password;
    int32_t m_score = 0;  // unclamped; may lie outside 0..100
};

// "not available", "very low", "low", "mid-level", "strong", "best" for the
// levels 0..5; "Unknown" for anything else.
std::string PasswordLevelWord(int32_t level);
