#pragma once

#include <QString>
#include <string_view>

// The complexity class C0..C5 of a password's raw complexity score (which
// may lie outside 0..100): 0 up to 0, 1 below 20, 2 below 40, 3 below 60,
// 4 below 80, 5 from 80 up.
int PasswordClass(int score);

// What the label above the password field shows: "Password:" for an empty
// field, else "Password: (length,Cclass)" with the length in characters.
// utf8 holds the field's text.
QString PasswordLabelText(std::string_view utf8);
