#include "engine/run/LogFile.h"

#include <ctime>

#include "engine/base/ErrorHandler.h"
#include "engine/base/LineEnds.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/files/UserFolder.h"
#include "engine/run/BatchRun.h"

namespace {

constexpr const char* kLogName = "aeslog.txt";

void CreateWithHeader(const std::string& path, BatchFront& front, MyFile& log) {
    front.LogOpening(path);
    log.Open(path, OpenMode::Write);
    WriteToLog(log, front.LogHeader(std::time(nullptr)));
    front.LogOpened();
}

// Where the log under the default name goes when that cannot be used, or ""
// when path is not the default name or already in the user's own folder.
std::string PerUserLogFor(const std::string& path) {
    try {
        if (path != DefaultLogFileName()) {
            return {};
        }
        const std::string own = platform::PerUserFolder() + kLogName;
        return own != path ? own : std::string();
    } catch (const ErrorHandler&) {
        // No folder of the user's own either: the failure the user is told of
        // is the log's own.
        return {};
    }
}

}  // namespace

void WriteToLog(MyFile& log, std::string_view text) {
    const std::string written = WithLineFeeds(text);
    log.Write(written.data(), static_cast<uint32_t>(written.size()));
}

std::string DefaultLogFileName() {
    return platform::GetTempDirectory() + kLogName;
}

void OpenLog(const BatchSettings& settings, BatchFront& front, MyFile& log) {
    std::string path = settings.logFileName;
    for (bool moved = false;; moved = true) {
        try {
            CreateWithHeader(path, front, log);
            return;
        } catch (const ErrorHandler& error) {
            log.Close();
            const std::string own = moved ? std::string() : PerUserLogFor(path);
            if (own.empty()) {
                front.LogFailed(error);
                return;
            }
            front.LogMoved(error, own);
            path = own;
        }
    }
}
