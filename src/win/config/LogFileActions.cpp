/*
 * Deletes or wipes the log file named on the logging page, and tells a log of this program from
 * any other file. DeleteLogFile looks at the path without following links. It then opens the file
 * for reading and writing as a probe, so that a read-only or locked file is refused before
 * anything changes. Only after that does it call WipeAndDeleteFile, and it turns each outcome into
 * the text of a LogDeletion. IsQuillvaneLog compares the file's first bytes with the fixed start
 * of the header that report::LogHeader builds, in either line-end form.
 */
#include "win/config/LogFileActions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "engine/base/ErrorHandler.h"
#include "engine/base/LineEnds.h"
#include "engine/base/ShownText.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/run/ReportLayout.h"
#include "win/settings/ExitTasks.h"

namespace {

// EWOULDBLOCK gets its own words, the file being in use by a run; any other code is shown through
// strerror, decoded from the local 8-bit encoding.
QString Reason(int error) {
    if (error == EWOULDBLOCK) {
        return QStringLiteral("it is in use by a run");
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

LogDeletion DeleteLogFile(const std::string& path, bool wipe, int32_t passes) {
    const QString name = QString::fromStdString(ShownName(path));
    std::error_code error;
    // symlink_status does not follow a link, so a link is not a regular file and is left alone;
    // the error_code overload reports failure instead of throwing.
    const auto type = std::filesystem::symlink_status(path, error).type();
    if (type == std::filesystem::file_type::not_found) {
        return {false,
                QStringLiteral("The file %1 does not exist: nothing was deleted.").arg(name)};
    }
    // A type of none means the status could not be read at all, so the error's own message goes
    // into the text.
    if (type == std::filesystem::file_type::none) {
        return {false, QStringLiteral("The file %1 cannot be examined (%2): nothing was deleted.")
                           .arg(name, QString::fromStdString(error.message()))};
    }
    if (type != std::filesystem::file_type::regular) {
        return {
            false,
            QStringLiteral("The file %1 is not a regular file: nothing was deleted.").arg(name)};
    }

    // Opened for writing, as a wipe needs it: this refuses a read-only file
    // and the log a run is writing (it holds the lock), before anything changes.
    uint64_t size = 0;
    try {
        const MyFile probe(path, OpenMode::ReadWrite);
        // The size is taken here because nothing is left to measure once the file is deleted; the
        // probe goes out of scope at the end of this block, before the wipe opens the file.
        size = probe.m_fullSize;
    } catch (const ErrorHandler&) {
        // errno is read first thing in the handler, before another call can change it.
        const int reason = errno;
        return {false, QStringLiteral("The file %1 cannot be opened (%2): nothing was deleted.")
                           .arg(name, Reason(reason))};
    }

    // A pass count of zero or below still gives one round: passes 0 or -3 gives rounds 1, passes 3
    // stays 3.
    const int32_t rounds = std::max(passes, 1);
    std::optional<ErrorHandler> wipeError;
    bool gone = false;
    int deleteReason = 0;
    try {
        gone = WipeAndDeleteFile(path, wipe, rounds);
        // errno is kept only to explain a false return, the case where the delete itself failed.
        deleteReason = errno;
    } catch (const ErrorHandler& raised) {
        wipeError = raised;
        // After a throw, whether the path still exists picks the text: deleted but not wiped, or
        // neither wiped nor deleted.
        gone = !platform::PathExists(path);
    }
    if (wipeError) {
        const QString line = QString::fromStdString(ShownText(wipeError->ErrorLine()));
        return {gone,
                gone ? QStringLiteral("The file %1 has been deleted, but wiping it failed:\n%2")
                           .arg(name, line)
                     : QStringLiteral("The file %1 could not be wiped nor deleted:\n%2")
                           .arg(name, line)};
    }
    if (!gone) {
        return {false, QStringLiteral("The file %1 could not be deleted (%2).")
                           .arg(name, Reason(deleteReason))};
    }
    const QString sizeText = QString::number(size);
    if (wipe) {
        return {true,
                QStringLiteral("The file %1 of %2 byte(s) has been successfully wiped (lev=%3).")
                    .arg(name, sizeText)
                    .arg(rounds)};
    }
    return {true, QStringLiteral("The file %1 of %2 byte(s) has been successfully deleted.")
                      .arg(name, sizeText)};
}

bool IsQuillvaneLog(const std::string& path) {
    // The header's fixed start: everything before the line with the date.
    // Logs of earlier versions end their lines in "\r\n"; both are ours.
    const std::string header = report::LogHeader(0);
    // The result keeps the CRLF before "On " and stops there: if that CRLF starts at 10, the fixed
    // start is the first 12 characters.
    const std::string start = header.substr(0, header.find("\r\nOn ") + 2);
    const std::string startWithLineFeeds = WithLineFeeds(start);
    try {
        MyFile file(path, OpenMode::Read);
        // At most start.size() bytes are read; a shorter file gives a shorter string, which can
        // match neither form.
        std::string first(start.size(), '\0');
        const uint32_t got = file.Read(first.data(), static_cast<uint32_t>(first.size()));
        first.resize(got);
        // The line-feed form is shorter than start, so the bytes read only need to begin with it;
        // a read error lands in the handler and gives false.
        return first == start || first.starts_with(startWithLineFeeds);
    } catch (const ErrorHandler&) {
        return false;
    }
}
