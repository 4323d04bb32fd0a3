#pragma once

#include <QString>
#include <cstdint>
#include <string>

// What the Delete button of the logging page did to the log file, in the
// words of the box that reports it.
struct LogDeletion {
    bool gone = false;  // nothing is left at the path
    QString text;
};

// Deletes the log file at path, overwriting it first with passes rounds (at
// least one) when wipe is set. Creates nothing: a missing file, a path that
// is not a regular file and a file that cannot be opened for writing (read
// only, or in use by a run) are left alone, and the text says why.
LogDeletion DeleteLogFile(const std::string& path, bool wipe, int32_t passes);

// Whether the file at path starts as the logs of our runs do. False when it
// cannot be read.
bool IsQuillvaneLog(const std::string& path);
