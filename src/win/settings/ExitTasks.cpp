#include "win/settings/ExitTasks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "win/settings/MySettingsWin.h"
#include "win/settings/Registry.h"

bool WipeAndDeleteFile(const std::string& path, bool wipe, int32_t passes) {
    const std::shared_ptr<const Folder> folder = Folder::Open(platform::DirectoryPart(path));
    if (!folder) {
        return errno == ENOENT;  // no folder, no file
    }
    const std::string name = platform::FileNamePart(path);
    uint32_t mode = 0;
    uint64_t links = 0;
    const auto stamp = folder->StampOf(name, &mode, &links);
    if (!stamp) {
        return true;
    }
    const platform::FileIdentity identity{stamp->device, stamp->inode};
    // The log is the user's own: a file of another user's under its name
    // (in a shared folder, say) is neither wiped nor deleted, also for root.
    struct stat owner {};
    if (fstatat(folder->Descriptor(), name.c_str(), &owner, AT_SYMLINK_NOFOLLOW) == 0 &&
        owner.st_uid != geteuid()) {
        throw ErrorHandler(kDeleteFailed,
                           "Unable to delete " + path + ": it belongs to another user");
    }
    std::optional<ErrorHandler> wipeError;
    if (wipe && S_ISREG(mode)) {
        try {
            // The file seen, not whatever took its name meanwhile, and never
            // through a link.
            MyFile file;
            file.OpenVerified(*folder, name, OpenMode::ReadWrite, identity, "wipe",
                              "named in the settings");
            if (file.LinkCount() > 1) {
                // Its other names share the data: wiping would destroy theirs too.
                throw ErrorHandler(kNotWiped, "The file " + path +
                                                  " is not wiped: it has other names (hard "
                                                  "links), through which its data stays readable.");
            }
            // A stored pass count below 1 must not turn into four billion passes.
            file.Wipe(nullptr, static_cast<uint32_t>(std::max(passes, 1)));
        } catch (const ErrorHandler& error) {
            wipeError = error;
        }
    }
    // Gone is gone, also when someone else removed it first; a name that
    // leads elsewhere now is not ours to remove.
    const bool gone = folder->RemoveIf(name, identity) || errno == ENOENT;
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
