// What a run makes of the files an interrupted run of the same command left:
// a result already in place, and a compressed intermediate beside it. A file
// is taken as such only when it holds exactly the bytes this run would write
// (its data decrypts to the bytes being processed, or it is those bytes);
// anything else of that name is another file and stays protected.

#include <sys/stat.h>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/format/HeaderSearch.h"
#include "engine/format/MyAesCipher.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

constexpr const char* kFoundFinished = "[OK] (the result was already there) \r\n";

}  // namespace

bool MyObjectAes::IsFinishedEncryption(const std::string& result, MyFile* data,
                                       const std::string& recordedName, uint32_t descriptor,
                                       uint64_t originalSize) {
    MyFile candidate;
    try {
        candidate.OpenAt(*FolderOf(result), platform::FileNamePart(result), OpenMode::Read);
    } catch (const ErrorHandler&) {
        return false;  // not a regular file of ours to read: another file
    }
    // The command that was interrupted wrote it with these very settings.
    MyAesCipher cipher(m_operationMode, m_stream);
    cipher.SetKey(m_password.View(), static_cast<uint32_t>(m_keyLength));
    if (cipher.ReadHeader(candidate) != MyAesCipher::kHeaderCurrent) {
        return false;
    }
    const MyFileHeader& header = cipher.m_header;
    const auto stored = header.StoredName();
    if (!header.ExtensionConsistent() || !stored || *stored != recordedName ||
        header.CompressionDescriptor() != descriptor ||
        (data != nullptr && header.DataSize() != data->m_fullSize)) {
        return false;
    }
    if (data == nullptr) {
        // bzip2's filter size is the size of the file it compressed.
        return descriptor >> 16 != Bzip2 || originalSize == header.FilterSize();
    }
    if (m_flight != nullptr) {
        m_flight->RequireTurn();  // the original is deleted without a rename before
    }
    return cipher.DecryptsTo(candidate, *data);
}

void MyObjectAes::TakeFinishedEncryption(const std::string& source, const std::string& result) {
    m_stream->Message("Encrypt " + source + " to " + platform::FileNamePart(result) + " ", 3,
                      false);
    m_stream->Progress(0, m_errorCount, 1);
    const auto stamp = FolderOf(result)->StampOf(platform::FileNamePart(result));
    m_processedBytes = stamp ? stamp->size : 0;
    m_resultFound = true;
    m_stream->Message(kFoundFinished, 3, true);
    m_stream->Progress(1, m_errorCount, 1);
}

bool MyObjectAes::IsFinishedDecryption(MyFile& source, const HeaderFound& found,
                                       const Folder& folder, const std::string& storedName,
                                       MyFile& candidate) {
    try {
        candidate.OpenAt(folder, storedName, OpenMode::Read);
    } catch (const ErrorHandler&) {
        candidate.Close();
        return false;
    }
    if (candidate.m_fullSize == found.header.DataSize()) {
        if (m_flight != nullptr) {
            m_flight->RequireTurn();  // the encrypted file goes without a rename before
        }
        for (const CipherSettings& settings : found.InOrder()) {
            MyAesCipher cipher(settings.mode, m_stream);
            cipher.SetKey(m_password.View(), settings.keyLength);
            if (cipher.DecryptsTo(source, candidate)) {
                candidate.Rewind();
                return true;
            }
        }
    }
    candidate.Close();
    return false;
}

void MyObjectAes::TakeFinishedDecryption(const std::string& source, const HeaderFound& found,
                                         const std::string& storedName, std::string& output) {
    m_stream->Message("Decrypt " + source + " ", 3, false);
    m_stream->Progress(0, m_errorCount, 1);
    m_processedBytes = found.header.DataSize();
    TakeDecryptedHeader(found.header);
    output += storedName;
    m_stream->Message("to " + storedName + " " + kFoundFinished, 3, true);
    NoteSettings(source, found.settings);
    m_stream->Progress(1, m_errorCount, 1);
}

void MyObjectAes::RemoveInterruptedIntermediate(const Folder& folder,
                                                const std::string& logicalName,
                                                const std::string& ours) {
    if (logicalName == ours) {
        return;
    }
    uint32_t mode = 0;
    const auto stamp = folder.StampOf(logicalName, &mode);
    if (stamp && S_ISREG(mode) && folder.SameContent(logicalName, ours)) {
        // Its bytes are in the encrypted result as they are in ours.
        RollbackRemove(folder.Path() + logicalName,
                       platform::FileIdentity{stamp->device, stamp->inode});
    }
}
