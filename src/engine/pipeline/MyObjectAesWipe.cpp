#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

platform::FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

ErrorHandler DeleteFailed(const std::string& path) {
    return ErrorHandler(kDeleteFailed, "Unable to delete " + path + " (Read only file?)");
}

}  // namespace

void MyObjectAes::WipeAndDelete(const std::string& path,
                                const std::optional<platform::FileIdentity>& expected,
                                const char* whose) {
    RemoveByName(path, expected, whose, m_forceNormalAttribute);
}

void MyObjectAes::RemoveByName(const std::string& path,
                               const std::optional<platform::FileIdentity>& expected,
                               const char* whose, bool forceNormal) {
    const std::shared_ptr<const Folder> folder = FolderOf(path);
    const std::string name = platform::FileNamePart(path);
    // Looked at through a descriptor of its own: a link is not followed, and
    // what is seen is what the attribute is set on and what is removed.
    const UniqueDescriptor probe(
        openat(folder->Descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    const bool seen = probe.Get() >= 0 && fstat(probe.Get(), &info) == 0;
    const int error = seen ? 0 : errno;
    if (error == ENOENT && !expected && m_wiping) {
        // Nothing to wipe: an empty file stands in, as the wipe would create it.
        MyFile created;
        created.OpenAt(*folder, name, OpenMode::ReadWrite);
        WipeOrDelete(*folder, path, &created, name, created.Identity(), 1, whose);
        return;
    }
    const bool gone = error == ENOENT;
    if (!seen || !S_ISREG(info.st_mode) || (expected && !(IdentityOf(info) == *expected))) {
        if (!gone && (expected || (seen && S_ISLNK(info.st_mode)) || error == ELOOP)) {
            throw ReplacedFileError(path, m_wiping ? "wipe" : "delete", whose);
        }
        m_stream->Message((m_wiping ? "Wipe (lev=" + std::to_string(m_wipingPasses) + ") "
                                    : std::string("Delete ")) +
                              path + " ",
                          4, false);
        if (m_wiping && seen) {
            errno = EINVAL;
            throw ErrorHandler(kOpenFailed, "Unable to open file " + path + " (read-write mode)");
        }
        throw DeleteFailed(path);
    }
    if (forceNormal) {
        platform::SetNormalAttribute(probe.Get());
    }
    WipeOrDelete(*folder, path, nullptr, name, IdentityOf(info), info.st_nlink, whose);
}

void MyObjectAes::WipeAndDelete(MyFile& file) {
    const std::string path = file.m_path;
    const platform::FileIdentity identity = file.Identity();
    if (file.m_mode == OpenMode::Read) {
        // Not open for writing: opened again for the wipe, as the file it is.
        file.Close();
        WipeAndDelete(path, identity, kWrittenByRun);
        return;
    }
    const std::shared_ptr<const Folder> folder = FolderOf(path);
    struct stat info {};
    if (fstat(file.Descriptor(), &info) != 0) {
        throw DeleteFailed(path);
    }
    if (m_forceNormalAttribute) {
        platform::SetNormalAttribute(file.Descriptor());
    }
    // A file of ours that lost its name meanwhile (0 links) is wiped all the same.
    WipeOrDelete(*folder, path, &file, file.m_name, identity, info.st_nlink, kWrittenByRun);
}

void MyObjectAes::WipeOrDelete(const Folder& folder, const std::string& path, MyFile* file,
                               const std::string& name, const platform::FileIdentity& identity,
                               uint64_t links, const char* whose) {
    if (links > 1) {
        // Wiping overwrites the data every name shares; deleting one name leaves it readable.
        m_stream->Message(">>> WARNING: " + path +
                              (m_wiping ? " is not wiped: it has other names (hard links), "
                                          "through which its data stays readable, and wiping "
                                          "it would destroy their data too.\r\n"
                                        : " has other names (hard links): its data stays "
                                          "readable through them.\r\n"),
                          2, false);
    }
    if (!m_wiping || links > 1) {
        m_stream->Message("Delete " + path + " ", 4, false);
        if (file != nullptr) {
            file->Close();
        }
        RemoveName(folder, path, name, identity, whose);
        m_stream->Message("[OK] \r\n", 4, true);
        return;
    }

    m_stream->Message("Wipe (lev=" + std::to_string(m_wipingPasses) + ") " + path + " ", 4, false);
    MyFile reopened;
    if (file == nullptr) {
        reopened.OpenVerified(folder, name, OpenMode::ReadWrite, identity, "wipe", whose);
        file = &reopened;
    }
    file->Rewind();
    if (file->m_fullSize == 0) {
        m_stream->Message("(0 byte) ", 4, true);
    }
    m_stream->Progress(0, m_errorCount, 1);
    // Overwritten under a temporary name: a run stopped half-way, even by
    // SIGKILL, leaves no damaged file under the name of the file it was,
    // which a later run would have to take for the user's. A file ahead of
    // its turn wipes only its own temporary file, whose name says what it
    // is, and takes no name a serial run could want.
    std::string removed = name;
    if (m_flight == nullptr || !m_flight->Ahead()) {
        const std::string hidden = folder.FreeVariant(kTemporaryName);
        const auto now = folder.StampOf(name);
        if (now && platform::FileIdentity{now->device, now->inode} == identity &&
            folder.RenameNoReplace(name, hidden)) {
            removed = hidden;
        }
    }
    m_overwriteBegan = true;
    try {
        file->Wipe(m_rollingBack ? nullptr : m_stream, m_wipingPasses);
    } catch (const ErrorHandler& error) {
        // Stopped half-way, the file is of use to nobody (and would pass for the file
        // it was): it goes all the same.
        if (error.m_code == kUserBreak || removed != name) {
            file->Close();
            folder.RemoveIf(removed, identity);
        }
        throw;
    }
    file->Close();
    RemoveName(folder, path, removed, identity, whose);
    m_stream->Message("[OK] \r\n", 4, true);
}

void MyObjectAes::RemoveName(const Folder& folder, const std::string& path, const std::string& name,
                             const platform::FileIdentity& identity, const char* whose) {
    if (!folder.RemoveIf(name, identity)) {
        if (errno == ESTALE) {
            throw ReplacedFileError(path, "delete", whose);
        }
        throw DeleteFailed(path);
    }
}
