#include "win/settings/ExitTasks.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "win/settings/MySettingsWin.h"
#include "win/settings/Registry.h"

bool WipeAndDeleteFile(const std::string& path, bool wipe, int32_t passes) {
    std::error_code ignored;
    const auto type = std::filesystem::symlink_status(path, ignored).type();
    if (type == std::filesystem::file_type::not_found) {
        return true;
    }
    std::optional<ErrorHandler> wipeError;
    if (wipe && type == std::filesystem::file_type::regular) {
        try {
            MyFile file(path, OpenMode::ReadWrite);
            // A stored pass count below 1 must not turn into four billion passes.
            file.Wipe(nullptr, static_cast<uint32_t>(std::max(passes, 1)));
        } catch (const ErrorHandler& error) {
            wipeError = error;
        }
    }
    // Gone is gone, also when someone else removed it first.
    const bool gone = platform::DeleteFile(path) || errno == ENOENT;
    if (wipeError) {
        throw *wipeError;
    }
    return gone;
}

std::optional<ErrorHandler> RunExitTasks(const MySettingsWin& settings, const WindowRect& window) {
    std::optional<ErrorHandler> logError;
    if (settings.checkLogDeleteOnExit) {
        try {
            WipeAndDeleteFile(settings.editLogFilename, settings.checkWiping,
                              settings.wipingParameter);
        } catch (const ErrorHandler& error) {
            logError = error;
        }
    }

    CRegistry registry;
    if (settings.checkFactory) {
        if (registry.OpenKey()) {
            registry.DeleteKey();
        }
    } else {
        registry.CreateKey();
        settings.Save(registry);
        registry.WriteRect(QStringLiteral("winRect"), window);
        registry.CloseKey();
    }
    return logError;
}
