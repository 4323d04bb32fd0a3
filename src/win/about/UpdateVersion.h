#pragma once

#include <array>
#include <optional>
#include <string>

// Reading the version that an update server publishes, and comparing it with
// ours.
struct VersionNumber {
    std::string text;                  // as found, e.g. "1.3.112"
    std::array<std::string, 3> parts;  // its three runs of digits
};

// The first "[0-9]+.[0-9]+.[0-9]+" in text, where each dot stands for any
// one character (as an update server may write it); nothing when there is none.
std::optional<VersionNumber> FindVersionNumber(const std::string& text);

// The version that an answer publishes: the number inside the first
// "<version>...</version>" of one line (letter case ignored; the match runs to
// the last closing tag on that line). Nothing when either is missing.
std::optional<VersionNumber> PublishedVersion(const std::string& answer);

// Whether a is older than b: the parts are compared in turn as whole numbers
// of any length, so 1.3.99 is older than 1.3.112.
bool IsOlder(const VersionNumber& a, const VersionNumber& b);

// What an update check found.
struct UpdateCheckResult {
    // Off: no update server is set, so nothing was asked.
    enum class Outcome { UpToDate, NewVersion, Failed, Off };
    Outcome outcome = Outcome::Failed;
    std::string published;  // the newer version's text, with NewVersion

    bool operator==(const UpdateCheckResult&) const = default;
};

// The outcome of an answer for our own version: NewVersion when the answer
// publishes a newer one, else UpToDate (also when it publishes nothing).
UpdateCheckResult JudgeAnswer(const std::string& ownVersion, const std::string& answer);
