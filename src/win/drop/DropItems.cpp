/*
 * Turns what a drop or a command line hands over into DropItem values. Plain paths are taken as
 * they are. A text/uri-list is split into lines, trimmed, and stripped of comment lines. Each
 * remaining URI becomes either a percent-decoded local path or a refused item that keeps its URI
 * and a reason. DroppedItems passes this machine's host name so that file URIs naming it count as
 * local, and AnySearchable tells the caller whether a run would have anything to search.
 */
#include "win/drop/DropItems.h"

#include <unistd.h>
#include <QMimeData>
#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" becomes its byte; a '%' without two hexadecimal digits stays itself.
std::string PercentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text; "a%zz" keeps "%zz" as it is, because 'z' is not
        // hexadecimal.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes += static_cast<char>(high * 16 + low);
                // Skips the two digits just used; the loop's ++i then moves past the second one.
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return bytes;
}

// lowerPrefix: in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    return text.size() >= lowerPrefix.size() &&
           std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(),
                      [](char wanted, char given) {
                          // Only the given text is lowered, so "FILE:" and "File:" both match the
                          // prefix "file:".
                          return std::tolower(static_cast<unsigned char>(given)) == wanted;
                      });
}

// The local path a file URI names, or nullopt for any other URI.
std::optional<std::string> LocalPath(std::string_view uri, const std::string& hostName) {
    constexpr std::string_view kScheme = "file:";
    if (!StartsWithNoCase(uri, kScheme)) {
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kScheme.size());
    // Only a URI with "//" carries a host; "file:/tmp/x" goes straight to the path check.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string host = PercentDecoded(rest.substr(0, slash));
        if (!host.empty() && host != "localhost" && host != hostName) {
            return std::nullopt;  // another machine's file
        }
        // Keeps the slash, so the path begins with '/'.
        rest.remove_prefix(slash);
    }
    // Rejects relative forms such as "file:tmp/x".
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    return PercentDecoded(rest);
}

std::string ThisHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    // Asking for one byte less keeps the last byte zero, so the name stays terminated even when
    // truncated; on failure only empty and "localhost" hosts count as local.
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace

std::vector<DropItem> ItemsOfPaths(const std::vector<std::string>& paths) {
    std::vector<DropItem> items;
    items.reserve(paths.size());
    for (const std::string& path : paths) {
        items.push_back(DropItem{path, {}});
    }
    return items;
}

std::vector<DropItem> ItemsOfUriList(const QByteArray& uriList, const std::string& hostName) {
    std::vector<DropItem> items;
    const std::string_view text(uriList.constData(), static_cast<size_t>(uriList.size()));
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // When the last line has no '\n', start passes text.size() and the loop ends.
        start = end + 1;
        // Lines end in CR LF; some senders leave the CR out or add blanks.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t' ||
                                 line.back() == '\0')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        // In a text/uri-list, lines starting with '#' are comments.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (auto path = LocalPath(line, hostName)) {
            items.push_back(DropItem{std::move(*path), {}});
        } else {
            // The trimmed URI itself becomes the path, so the refusal can name what was sent.
            items.push_back(DropItem{std::string(line), "not a local file"});
        }
    }
    return items;
}

std::vector<DropItem> DroppedItems(const QMimeData& data) {
    static const QString kUriList = QStringLiteral("text/uri-list");
    // Without a uri-list the drop yields no items, and AnySearchable then returns false.
    if (!data.hasFormat(kUriList)) {
        return {};
    }
    return ItemsOfUriList(data.data(kUriList), ThisHostName());
}

bool AnySearchable(const std::vector<DropItem>& items) {
    // An empty refusal marks an item as searchable; an empty list gives false.
    return std::any_of(items.begin(), items.end(),
                       [](const DropItem& item) { return item.refusal.empty(); });
}
