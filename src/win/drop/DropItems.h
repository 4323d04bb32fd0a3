#pragma once

#include <QByteArray>
#include <string>
#include <vector>

class QMimeData;

// One item handed to a run: a dropped or given file or folder, named by the
// bytes the system knows it by (they need not be UTF-8), or something a file
// manager sent that names no local file.
struct DropItem {
    // The path; for a refused item, what was sent (a URI).
    std::string path;
    // Why the item cannot be searched; empty when it can.
    std::string refusal;

    bool operator==(const DropItem&) const = default;
};

// Items of paths, each taken as it is.
std::vector<DropItem> ItemsOfPaths(const std::vector<std::string>& paths);

// The items of a text/uri-list (RFC 2483) as its bytes are: one per URI line,
// comments and empty lines left out. A file URI without a host, or with
// "localhost" or hostName, gives its path percent-decoded byte for byte;
// every other URI is a refused item. '#' and '?' are part of the path, as
// file managers send names.
std::vector<DropItem> ItemsOfUriList(const QByteArray& uriList, const std::string& hostName);

// The items of a drop: its text/uri-list, read as bytes, on this machine.
std::vector<DropItem> DroppedItems(const QMimeData& data);

// Whether any of items can be searched.
bool AnySearchable(const std::vector<DropItem>& items);
