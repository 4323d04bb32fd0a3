#pragma once

#include <QString>
#include <string_view>

// What the label above the password field shows: "Password:" for an empty
// field, else "Password: (length,Cclass)" with the length in characters and
// the rating's level 0..5 as the complexity class. utf8 holds the field's text.
QString PasswordLabelText(std::string_view utf8);

// The same rating in words, as a screen reader should say it: "14
// characters, best", with the classes' words of the password field's tip
// (useless, very weak, weak, mid-level, strong, best); empty for an empty field.
QString PasswordRatingWords(std::string_view utf8);
