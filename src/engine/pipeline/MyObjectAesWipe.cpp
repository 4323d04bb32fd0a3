#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"

void MyObjectAes::WipeAndDelete(const std::string& path, std::optional<uint32_t> mode) {
    if (m_forceNormalAttribute) {
        platform::SetNormalAttribute(path);
        mode.reset();
    }
    std::string removed = path;
    if (m_wiping) {
        m_stream->Message("Wipe (lev=" + std::to_string(m_wipingPasses) + ") " + path + " ", 4,
                          false);
        MyFile file(path, OpenMode::ReadWrite);
        if (file.m_fullSize == 0) {
            m_stream->Message("(0 byte) ", 4, true);
        }
        m_stream->Progress(0, m_errorCount, 1);
        // Overwritten under a temporary name: a run stopped half-way, even by
        // SIGKILL, leaves no damaged file under the name of the file it was,
        // which a later run would have to take for the user's. A file ahead of
        // its turn wipes only its own temporary file, whose name says what it
        // is, and takes no name a serial run could want.
        if (m_flight == nullptr || !m_flight->Ahead()) {
            const std::string hidden =
                platform::FreeVariant(platform::DirectoryPart(path) + kTemporaryName);
            if (platform::RenameNoReplace(path, hidden)) {
                removed = hidden;
            }
        }
        m_overwriteBegan = true;
        try {
            file.Wipe(m_rollingBack ? nullptr : m_stream, m_wipingPasses);
        } catch (const ErrorHandler& error) {
            // Stopped half-way, the file is of use to nobody (and would pass for the file
            // it was): it goes all the same.
            if (error.m_code == kUserBreak || removed != path) {
                file.Close();
                platform::DeleteFile(removed);
            }
            throw;
        }
        file.Close();
        mode.reset();
    } else {
        m_stream->Message("Delete " + path + " ", 4, false);
    }
    if (!platform::DeleteFile(removed, mode)) {
        throw ErrorHandler(kDeleteFailed, "Unable to delete " + path + " (Read only file?)");
    }
    m_stream->Message("[OK] \r\n", 4, true);
}
