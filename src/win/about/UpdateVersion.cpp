/*
 * Finds the version number in an update server's answer and decides whether it is newer than ours.
 * JudgeAnswer reads both numbers with FindVersionNumber, the server's through PublishedVersion,
 * and compares them part by part with IsOlder, which weighs each digit run by value through
 * CompareNumbers.
 */
#include "win/about/UpdateVersion.h"

#include <Poco/RegularExpression.h>

#include <vector>

namespace {

// Compares two runs of digits by value, however long they are.
int CompareNumbers(const std::string& a, const std::string& b) {
    // Drops leading zeros, so "007" and "7" compare equal; a run of zeros becomes empty and sorts
    // below any other number.
    const auto significant = [](const std::string& digits) {
        const size_t first = digits.find_first_not_of('0');
        return first == std::string::npos ? std::string() : digits.substr(first);
    };
    const std::string x = significant(a);
    const std::string y = significant(b);
    // Without leading zeros the longer run is the larger number: "99" against "112" gives -1 by
    // length alone.
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    return x.compare(y);
}

}  // namespace

std::optional<VersionNumber> FindVersionNumber(const std::string& text) {
    // The groups only split what the plain pattern finds. (No static objects
    // here: a check may still end while the program's statics are destroyed.)
    const Poco::RegularExpression number("([0-9]+).([0-9]+).([0-9]+)");
    std::vector<std::string> found;
    // Four pieces are the whole match plus its three groups.
    if (number.split(text, found) != 4) {
        return std::nullopt;
    }
    return VersionNumber{found[0], {found[1], found[2], found[3]}};
}

std::optional<VersionNumber> PublishedVersion(const std::string& answer) {
    const Poco::RegularExpression tagPattern("<version>.*</version>",
                                             Poco::RegularExpression::RE_CASELESS);
    std::string tag;
    if (tagPattern.extract(answer, tag) == 0) {
        return std::nullopt;
    }
    return FindVersionNumber(tag);
}

bool IsOlder(const VersionNumber& a, const VersionNumber& b) {
    for (size_t i = 0; i < a.parts.size(); ++i) {
        if (const int order = CompareNumbers(a.parts[i], b.parts[i]); order != 0) {
            return order < 0;
        }
    }
    return false;
}

UpdateCheckResult JudgeAnswer(const std::string& ownVersion, const std::string& answer) {
    const auto own = FindVersionNumber(ownVersion);
    const auto published = PublishedVersion(answer);
    // An own version that cannot be read, or one equal to the published one, counts as up to date.
    if (own && published && IsOlder(*own, *published)) {
        return {UpdateCheckResult::Outcome::NewVersion, published->text};
    }
    return {UpdateCheckResult::Outcome::UpToDate, {}};
}
