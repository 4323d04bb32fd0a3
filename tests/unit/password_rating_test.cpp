#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/base/MyPasswordRating.h"

namespace {

MyPasswordRating Rated(const std::string& password) {
    MyPasswordRating rating;
    rating.Rate(password);
    return rating;
}

TEST(PasswordRating, EmptyPasswordIsNotAvailable) {
    const MyPasswordRating fresh;
    EXPECT_EQ(fresh.GetScore(), 0);
    EXPECT_EQ(fresh.GetLevel(), 0);

    const MyPasswordRating rating = Rated("");
    EXPECT_EQ(rating.m_score, 0);
    EXPECT_EQ(rating.GetLevel(), 0);
    EXPECT_EQ(PasswordLevelWord(rating.GetLevel()), "not available");

    // A view without any data behind it, as an empty SecretString gives.
    MyPasswordRating unset;
    unset.Rate("x");
    unset.Rate(std::string_view());
    EXPECT_EQ(unset.m_score, 0);
    EXPECT_TRUE(unset.m_password.empty());
}

TEST(PasswordRating, EightLowerCaseLettersWithoutRunsScoreTen) {
    // 4*8 = 32, letters only -8, seven lower-case pairs -14: 10.
    const MyPasswordRating rating = Rated("qwmpzkdt");
    EXPECT_EQ(rating.m_consecutiveLower, 7);
    EXPECT_EQ(rating.m_sequentialLetters, 0);
    EXPECT_EQ(rating.m_repeatPenalty, 0);
    EXPECT_EQ(rating.m_score, 10);
    EXPECT_EQ(rating.GetLevel(), 1);
}

TEST(PasswordRating, TwoEqualBytesCostFour) {
    // a=0: 2/1 = 2, r=1, 2/(2-1) = 2; a=1: +2 = 4, r=2, no division. ceil(4) = 4.
    // Score 4*2 = 8, letters only -2, one lower pair -2, repeats -4: 0.
    const MyPasswordRating rating = Rated("aa");
    EXPECT_EQ(rating.m_repeatPenalty, 4);
    EXPECT_EQ(rating.m_score, 0);
    EXPECT_EQ(rating.GetLevel(), 0);
}

TEST(PasswordRating, NegativeScoreClampsToZero) {
    // Repeats: a=0: 4+2+1 = 7, /3 = 2.333; a=1: +4+4+2 = 12.333, /2 = 6.1667;
    // a=2: +2+4+4 = 16.1667, /1; a=3: +1+2+4 = 23.1667, no division. ceil = 24.
    // Score 16, letters only -4, three lower pairs -6, repeats -24: -18.
    const MyPasswordRating rating = Rated("aaaa");
    EXPECT_EQ(rating.m_repeatPenalty, 24);
    EXPECT_EQ(rating.m_score, -18);
    EXPECT_EQ(rating.GetScore(), 0);
    EXPECT_EQ(rating.GetLevel(), 0);
}

TEST(PasswordRating, ScoreAboveHundredClampsToHundred) {
    // 16 distinct bytes, four of each class, no pairs, runs or repeats; seven
    // digits/symbols in the middle ('$' is last).
    // 64 + 6*4 + 2*7 = 102; upper +24, lower +24, digits +16 = 166;
    // five requirements +10 = 176.
    const MyPasswordRating rating = Rated("Aq7!Bw8@Ce9#Dr6$");
    EXPECT_EQ(rating.m_middleCount, 7);
    EXPECT_EQ(rating.m_score, 176);
    EXPECT_EQ(rating.GetScore(), 100);
    EXPECT_EQ(rating.GetLevel(), 5);
}

TEST(PasswordRating, MixedClassesWithRunsAndPairs) {
    // 4*6 = 24, two middle digits +4, lower 3 of 6 +6, digits +12 = 46;
    // pairs ab bc 12 23 -8; runs "abc" and "123" -6: 32.
    const MyPasswordRating rating = Rated("abc123");
    EXPECT_EQ(rating.m_middleCount, 2);
    EXPECT_EQ(rating.m_sequentialLetters, 1);
    EXPECT_EQ(rating.m_sequentialDigits, 1);
    EXPECT_EQ(rating.m_score, 32);
    EXPECT_EQ(rating.GetLevel(), 2);
}

TEST(PasswordRating, FractionalRepeatPenaltyRoundsUp) {
    // 36 + 6*1 + 2*1 ("0"; "!" is last) = 44; upper +16, lower +6, digit +4 = 70;
    // five requirements +10 = 80; lower pairs (as, ss, sw, rd) -8 = 72.
    // Repeats of "ss": 9/1 = 9, /8 = 1.125; +9 = 10.125, /7 = 1.446: ceil 2. Score 70.
    const MyPasswordRating rating = Rated("Passw0rd!");
    EXPECT_EQ(rating.m_consecutiveLower, 4);
    EXPECT_EQ(rating.m_repeatPenalty, 2);
    EXPECT_EQ(rating.m_score, 70);
    EXPECT_EQ(rating.GetLevel(), 4);
    EXPECT_EQ(PasswordLevelWord(rating.GetLevel()), "strong");
}

TEST(PasswordRating, ClassesAreAsciiOnly) {
    // Bytes of 128 and more, blanks and control bytes are symbols.
    const MyPasswordRating rating = Rated(std::string("A\xe9 \x01z5", 6));
    EXPECT_EQ(rating.m_upperCount, 1);
    EXPECT_EQ(rating.m_lowerCount, 1);
    EXPECT_EQ(rating.m_digitCount, 1);
    EXPECT_EQ(rating.m_symbolCount, 3);
    EXPECT_EQ(rating.m_middleCount, 3);  // the three symbols; '5' is last
}

TEST(PasswordRating, LetterRunsInEitherOrderAndCase) {
    struct Case {
        const char* password;
        int32_t letters;
    };
    const Case cases[] = {
        {"cba", 1},  {"CBA", 1},    {"cBa", 1},    {"xyz", 0},  // last window not tested
        {"zyx", 0},  {"wxyz", 1},   {"abcabc", 1},              // a window counts once
        {"abcd", 2}, {"a1b2c3", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Rated(c.password).m_sequentialLetters, c.letters) << c.password;
    }
}

TEST(PasswordRating, DigitAndSymbolRuns) {
    EXPECT_EQ(Rated("890").m_sequentialDigits, 0);  // last digit window not tested
    EXPECT_EQ(Rated("987").m_sequentialDigits, 1);
    EXPECT_EQ(Rated("0123456789").m_sequentialDigits, 8);
    EXPECT_EQ(Rated("#$%").m_sequentialSymbols, 1);
    EXPECT_EQ(Rated("|}~").m_sequentialSymbols, 0);
    EXPECT_EQ(Rated("@?>").m_sequentialSymbols, 1);
    EXPECT_EQ(Rated("/:;").m_sequentialSymbols, 1);  // the reference skips the digits
}

TEST(PasswordRating, CountSequencesCaseRule) {
    EXPECT_EQ(MyPasswordRating::CountSequences("ABC", "abcdef"), 0);
    EXPECT_EQ(MyPasswordRating::CountSequences("ABC", "abcdef", true), 1);
    EXPECT_EQ(MyPasswordRating::CountSequences("abcdef", "abcdef"), 3);  // "def" is not tested
    EXPECT_EQ(MyPasswordRating::CountSequences("abc", "ab"), 0);
}

TEST(PasswordRating, LevelBoundariesAndWords) {
    struct Case {
        int32_t score;
        int32_t level;
        const char* word;
    };
    const Case cases[] = {{0, 0, "not available"}, {1, 1, "very low"}, {19, 1, "very low"},
                          {20, 2, "low"},          {39, 2, "low"},     {40, 3, "mid-level"},
                          {59, 3, "mid-level"},    {60, 4, "strong"},  {79, 4, "strong"},
                          {80, 5, "best"},         {100, 5, "best"},   {250, 5, "best"}};
    for (const Case& c : cases) {
        MyPasswordRating rating;
        rating.m_score = c.score;
        EXPECT_EQ(rating.GetLevel(), c.level) << c.score;
        EXPECT_EQ(PasswordLevelWord(rating.GetLevel()), c.word) << c.score;
    }
    EXPECT_EQ(PasswordLevelWord(6), "Unknown");
    EXPECT_EQ(PasswordLevelWord(-1), "Unknown");
}

TEST(PasswordRating, RateKeepsACopyOfThePassword) {
    MyPasswordRating rating;
    rating.Rate("first");
    rating.Rate("second!");
    EXPECT_EQ(rating.m_password.View(), "second!");
    EXPECT_EQ(rating.m_length, 7);
    EXPECT_EQ(rating.m_symbolCount, 1);  // counters start again for every rating
}

}  // namespace
