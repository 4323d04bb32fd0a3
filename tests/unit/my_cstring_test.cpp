/*
 * Checks MyCString's wildcard matcher and its digit grouping. A fixed table of cases is run
 * through both MyCString::Match and a recursive reference matcher. Random patterns are then
 * cross-checked between the two, and one pattern that would make a backtracking matcher run far
 * too long checks speed. The integer constructors are checked for inserting an apostrophe every
 * three digits.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/MyCString.h"

namespace {

// The backtracking matcher as first written (recursive at every star). The
// production matcher must give the same answers without its exponential cost.
struct BacktrackingMatcher {
    bool caseSensitive = false;

    // Compares one pattern byte with one text byte, folding only ASCII a–z to upper case, so 'a'
    // equals 'A' when case-insensitive but bytes above 127 only ever equal themselves.
    bool Same(char p, char t) const {
        auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
        return p == t || (!caseSensitive && upper(p) == upper(t));
    }
    // Consumes one text byte per literal or '?', hands off to MatchStar at the first '*', and
    // succeeds only if the text ends exactly when the pattern does.
    bool Match(const char* p, const char* t) const {
        while (*p != '\0') {
            if (*p == '*') {
                return MatchStar(p, t);
            }
            if (*t == '\0' || !(*p == '?' || Same(*p, *t))) {
                return false;
            }
            ++p;
            ++t;
        }
        return *t == '\0';
    }
    // First collapses any run of '*' and '?', with each '?' still consuming one text byte; "*?" on
    // empty text therefore fails at the '?', as the table expects.
    bool MatchStar(const char* p, const char* t) const {
        while (*p == '*' || *p == '?') {
            if (*p == '?') {
                if (*t == '\0') {
                    return false;
                }
                ++t;
            }
            ++p;
        }
        if (*t == '\0') {
            return *p == '\0';
        }
        if (*p == '\0') {
            return true;
        }
        // Tries every text position where the next literal fits and recurses through Match; this
        // retry at each star is what grows exponentially with many stars.
        for (; *t != '\0'; ++t) {
            if (Same(*p, *t) && Match(p, t)) {
                return true;
            }
        }
        return false;
    }
};

struct MatchCase {
    const char* pattern;
    const char* text;
    bool caseSensitive;
    bool expected;
};

TEST(MyCStringMatch, Table) {
    const MatchCase cases[] = {
        {"*.ZIP", "a.zip", false, true},
        {"*.ZIP", "a.zip", true, false},
        {"*report*", "Annual Report.doc", false, true},
        {"*report*", "Annual Report.doc", true, false},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"a?c", "abbc", false, false},
        {"", "", false, true},
        {"", "a", false, false},
        {"*", "", false, true},
        {"*", "anything at all", false, true},
        {"**", "x", false, true},
        {"*?", "", false, false},
        {"*?", "a", false, true},
        {"?*", "ab", false, true},
        {"a*b*c", "aXXbYYc", false, true},
        {"a*b*c", "aXXbYY", false, false},
        {"*.txt", "notes.txt.gz", false, false},
        {"*.gz", "notes.txt.gz", false, true},
        {"report.doc", "REPORT.DOC", false, true},
        {"report.doc", "REPORT.DOC", true, false},
        {"[ab]", "a", false, false},  // no character classes
        {"\\*", "\\x", false, true},  // no escapes
        {"é*", "é.txt", true, true},  // bytes above 127 compare exactly
    };
    // Reused for every row, so its caseSensitive is reassigned per row, next to the production
    // matcher's.
    BacktrackingMatcher reference;
    for (const MatchCase& c : cases) {
        MyCString matcher;
        matcher.m_caseSensitive = c.caseSensitive;
        reference.caseSensitive = c.caseSensitive;
        EXPECT_EQ(matcher.Match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
        EXPECT_EQ(reference.Match(c.pattern, c.text), c.expected) << c.pattern << " ~ " << c.text;
    }
}

TEST(MyCStringMatch, AgreesWithBacktrackingOnRandomInput) {
    // A fixed seed makes any failing pattern and text reproducible.
    std::mt19937 random(20261215);
    // Tiny alphabets that mix cases make stars, '?' and case folding collide often.
    const std::string patternAlphabet = "aAb*?";
    const std::string textAlphabet = "aAbB";
    auto draw = [&](const std::string& alphabet, size_t maxLength) {
        // Length is uniform in 0..maxLength inclusive, so empty patterns and texts are drawn too.
        std::string s(random() % (maxLength + 1), ' ');
        for (char& c : s) {
            c = alphabet[random() % alphabet.size()];
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string pattern = draw(patternAlphabet, 7);
        const std::string text = draw(textAlphabet, 9);
        const bool caseSensitive = (i % 2) == 0;
        MyCString matcher;
        matcher.m_caseSensitive = caseSensitive;
        BacktrackingMatcher reference{caseSensitive};
        // ASSERT stops at the first disagreement, and the message prints both inputs and the case
        // mode.
        ASSERT_EQ(matcher.Match(pattern, text), reference.Match(pattern.c_str(), text.c_str()))
            << "pattern '" << pattern << "' text '" << text << "' case " << caseSensitive;
    }
}

TEST(MyCStringMatch, ManyStarsDoNotBacktrackExponentially) {
    // The recursive matcher needs billions of steps for this; ours answers at once.
    const std::string text(200, 'a');
    MyCString matcher;
    // Eight stars before a 'b' that never occurs force a recursive matcher through every split of
    // 200 'a's before it fails.
    EXPECT_FALSE(matcher.Match("*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(matcher.Match("*a*a*a*a*a*a*a*a*a", text));
}

TEST(MyCStringGroupDigits, ApostrophesBetweenGroupsOfThree) {
    // Zero must still print a digit.
    EXPECT_EQ(MyCString(uint32_t{0}), "0");
    EXPECT_EQ(MyCString(uint32_t{999}), "999");
    EXPECT_EQ(MyCString(uint32_t{1000}), "1'000");
    EXPECT_EQ(MyCString(uint32_t{100000}), "100'000");
    EXPECT_EQ(MyCString(uint32_t{1234567}), "1'234'567");
    EXPECT_EQ(MyCString(uint32_t{4294967295U}), "4'294'967'295");
    EXPECT_EQ(MyCString(int64_t{5368709120}), "5'368'709'120");
    // The sign goes before the grouped digits and is not counted in the groups.
    EXPECT_EQ(MyCString(int64_t{-1234}), "-1'234");
}

}  // namespace
