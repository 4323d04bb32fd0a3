#include "win/main/PasswordIndicator.h"

#include <algorithm>

#include "engine/base/MyPasswordRating.h"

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
    return QStringLiteral("Password: (%1,C%2)").arg(length).arg(rating.GetLevel());
}
