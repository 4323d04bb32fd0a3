#include "ErrorHandler.h"
#include "MyFile.h"
#include "MyObjectAes.h"
#include "MyStream.h"
#include "Platform.h"

void MyObjectAes::WipeAndDelete(const std::string& path) {
    if (m_forceNormalAttribute) {
        platform::SetNormalAttribute(path);
    }
    if (m_wiping) {
        m_stream->Message("Wipe (lev=" + std::to_string(m_wipingPasses) + ") " + path + " ", 4,
                          false);
        MyFile file(path, OpenMode::ReadWrite);
        if (file.m_fullSize == 0) {
            m_stream->Message("(0 byte) ", 4, true);
        }
        m_stream->Progress(0, m_errorCount, 1);
        m_overwriteBegan = true;
        try {
            file.Wipe(m_rollingBack ? nullptr : m_stream, m_wipingPasses);
        } catch (const ErrorHandler& error) {
            // Stopped by the user half-way, the file is of use to nobody (and would pass
            // for the file it was): it goes all the same.
            if (error.m_code == kUserBreak) {
                file.Close();
                platform::DeleteFile(path);
            }
            throw;
        }
        file.Close();
    } else {
        m_stream->Message("Delete " + path + " ", 4, false);
    }
    if (!platform::DeleteFile(path)) {
        throw ErrorHandler(kDeleteFailed, "Unable to delete " + path + " (Read only file?)");
    }
    m_stream->Message("[OK] \r\n", 4, true);
}
