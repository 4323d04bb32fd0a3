// The temporary files of the steps, and how their failures are worded: a
// user sees the file being processed and its folder, not only "~aes.tmp".

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/ErrorHandler.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

// Why folder refused a new file, as far as it tells: failure is the errno
// of the refused creation.
std::string RefusalReason(const Folder& folder, int failure) {
    // A read-only mount is tested first. A folder on a read-only volume then reports "read-only
    // file system" even when errno is EACCES or 0.
    struct statvfs volume {};
    if (failure == EROFS ||
        (fstatvfs(folder.Descriptor(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)) {
        return "read-only file system";
    }
    // Otherwise a permission errno, or a failed write test of the folder with the effective IDs,
    // reports "read-only".
    if (failure == EACCES || failure == EPERM ||
        faccessat(folder.Descriptor(), ".", W_OK, AT_EACCESS) != 0) {
        return "read-only";
    }
    // Any other errno is given by its system text, and a failure of 0 reads "unknown reason".
    return failure != 0 ? std::strerror(failure) : "unknown reason";
}

}  // namespace

ErrorHandler MyObjectAes::TemporaryFileError(const ErrorHandler& error, const Folder& folder,
                                             const std::string& forPath, bool creating,
                                             int failure) {
    const std::string name = platform::FileNamePart(forPath);
    // Keeps the code and extends the message. For a failed creation, a message such as "Unable to
    // open file T" becomes "Unable to open file T: cannot create a temporary file in folder D for
    // a.txt: read-only". Otherwise the folder and the file being processed are added in
    // parentheses.
    if (creating) {
        return ErrorHandler(error.m_code, error.m_message +
                                              ": cannot create a temporary file in folder " +
                                              folder.Path() + " for " + name + ": " +
                                              RefusalReason(folder, failure));
    }
    return ErrorHandler(error.m_code, error.m_message + " (the temporary file in folder " +
                                          folder.Path() + " for " + name + ")");
}

ErrorHandler MyObjectAes::AboutTemporary(const ErrorHandler& error,
                                         const std::string& temporaryPath, const Folder& folder,
                                         const std::string& forPath) {
    // The error is returned as it is for a failed move, when there is no temporary path, or when
    // its message does not name the temporary file.
    if (error.m_code == kMoveFailed || temporaryPath.empty() ||
        error.m_message.find(temporaryPath) == std::string::npos) {
        return error;
    }
    return TemporaryFileError(error, folder, forPath, false, 0);
}

std::string MyObjectAes::CreateTemporary(MyFile& file, const Folder& folder,
                                         const std::string& preferred, const std::string& forPath) {
    try {
        return file.CreateUniqueAt(folder, preferred);
    } catch (const ErrorHandler& error) {
        // Read at once, because the system calls in RefusalReason may change errno.
        const int failure = errno;
        // Only failed opens are reworded; any other error is rethrown unchanged.
        if (error.m_code != kOpenFailed) {
            throw;
        }
        throw TemporaryFileError(error, folder, forPath, true, failure);
    }
}
