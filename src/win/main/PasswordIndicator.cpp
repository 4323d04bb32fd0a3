/*
 * Turns a password's UTF-8 text into the label above the password field and the words a screen
 * reader says. Both public functions return early on an empty text; otherwise they go through
 * RatingOf, which gets the level from MyPasswordRating and counts the characters itself.
 */
#include "win/main/PasswordIndicator.h"

#include <algorithm>
#include <array>

#include "engine/base/MyPasswordRating.h"

namespace {

struct Rating {
    qsizetype characters;
    int level;  // 0..5
};

Rating RatingOf(std::string_view utf8) {
    MyPasswordRating rating;
    rating.Rate(utf8);
    // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
    const auto characters = std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        // For example, "é" is the bytes C3 A9: C3 starts a character, and A9 & 0xC0 is 0x80, so
        // the pair counts once.
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
    // The clamp keeps the level within 0..5, so PasswordRatingWords can use it as an index into
    // its six words.
    return {static_cast<qsizetype>(characters), std::clamp(rating.GetLevel(), 0, 5)};
}

}  // namespace

QString PasswordLabelText(std::string_view utf8) {
    if (utf8.empty()) {
        return QStringLiteral("Password:");
    }
    const Rating rating = RatingOf(utf8);
    return QStringLiteral("Password: (%1,C%2)").arg(rating.characters).arg(rating.level);
}

QString PasswordRatingWords(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    static const std::array<const char*, 6> kClasses = {"useless",   "very weak", "weak",
                                                        "mid-level", "strong",    "best"};
    const Rating rating = RatingOf(utf8);
    // The singular form applies only for exactly one character.
    const QString characters = rating.characters == 1
                                   ? QStringLiteral("1 character")
                                   : QStringLiteral("%1 characters").arg(rating.characters);
    return characters + QStringLiteral(", ") +
           QString::fromLatin1(kClasses[static_cast<size_t>(rating.level)]);
}
