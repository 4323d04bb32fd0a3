/*
 * Turns the password field's text into the label above it: its length in characters and a class
 * taken from the rating's score.
 */
#include "PasswordIndicator.h"

#include <algorithm>

#include "MyPasswordRating.h"

int PasswordClass(int score) {
    // Scores above 100 go straight to class 5. For example, 45 passes the first four tests and
    // gives class 3.
    if (score > 100) {
        return 5;
    }
    if (score <= 0) {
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
    return score < 80 ? 4 : 5;
}

QString PasswordLabelText(std::string_view utf8) {
    if (utf8.empty()) {
        return QStringLiteral("Password:");
    }
    MyPasswordRating rating;
    rating.Rate(utf8);
    // Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
    const auto length = std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    });
    return QStringLiteral("Password: (%1,C%2)").arg(length).arg(PasswordClass(rating.m_score));
}
