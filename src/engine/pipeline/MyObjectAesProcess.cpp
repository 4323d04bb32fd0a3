#include <cerrno>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/FolderSync.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/format/MyAesCipher.h"
#include "engine/pipeline/FlightControl.h"
#include "engine/pipeline/MyObjectAes.h"

namespace {

std::string ErrorText(const ErrorHandler& error) {
    return "\r\n" + error.ErrorLine() + "\r\n";
}

// Raises -24 when path is no longer the file stamped before: its data may
// have changed after it was read, so it must not be deleted. Returns its mode.
uint32_t RequireUnchanged(const std::string& path, const std::optional<platform::FileStamp>& before,
                          const char* step) {
    uint32_t mode = 0;
    const std::optional<platform::FileStamp> now = platform::StampOf(path, &mode);
    if (now == before) {
        return mode;
    }
    throw ErrorHandler(kSourceChanged, path + (now ? " changed" : " was removed") +
                                           " while it was being " + step + "; it is not deleted.");
}

bool IsFilter(uint32_t descriptor) {
    const auto engine = static_cast<uint16_t>(descriptor >> 16);
    return engine == Gzip || engine == Bzip2;
}

// Takes the chunk buffers' room from a flight for a step, and gives it back.
class DataRoom {
  public:
    DataRoom(FlightControl* flight, uint64_t bytes) : m_flight(flight) {
        if (m_flight != nullptr) {
            m_flight->DataStarts(bytes);
        }
    }
    ~DataRoom() { Release(); }
    DataRoom(const DataRoom&) = delete;
    DataRoom& operator=(const DataRoom&) = delete;

    void Release() {
        if (m_flight != nullptr) {
            m_flight->DataDone();
            m_flight = nullptr;
        }
    }

  private:
    FlightControl* m_flight;
};

std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace

void MyObjectAes::Process(const FoundFile& file) {
    const std::string& source = file.path;
    const std::string directory = source.substr(0, source.size() - file.name.size());
    std::string encryptedOutput;
    const std::optional<platform::FileStamp> stamp =
        file.stamp ? file.stamp : platform::StampOf(source);
    m_sourceStamp = stamp;
    try {
        // Opened once: the detection and the cipher step read the same descriptor.
        MyFile sourceFile(source, OpenMode::Read);
        const bool detected = IsEncrypted(sourceFile);
        int32_t modality = m_modality;
        if (modality == Automatic) {
            modality = detected ? Decryption : Encryption;
        }
        if ((file.length >> 32) != 0) {
            throw ErrorHandler(kTooLarge,
                               "Unable to process " + source + " because its size exceeds 4GB.");
        }
        if (modality == Encryption) {
            encryptedOutput = EncryptFile(file, directory, detected, sourceFile);
        } else if (modality == Decryption) {
            DecryptFile(file, directory, stamp, sourceFile);
        } else {
            m_processedBytes = 0;
            m_succeeded = false;
        }
    } catch (const ErrorHandler& error) {
        ReportFailure(error);
        return;
    }
    if (!encryptedOutput.empty() && m_deleteOriginal) {
        DeleteOriginal(source, encryptedOutput, stamp);
    }
}

void MyObjectAes::ReportFailure(const ErrorHandler& error) {
    m_succeeded = false;
    m_stream->Message(ErrorText(error), 2, true);
    if (error.m_code == kUserBreak) {
        throw error;
    }
}

std::string MyObjectAes::EncryptFile(const FoundFile& file, const std::string& directory,
                                     bool detected, MyFile& sourceFile) {
    const std::string& source = file.path;
    std::string temporary = directory + kTemporaryName;
    std::string output = directory;
    const uint16_t engine = m_compressionEngine;
    if (engine == Null ||
        ((engine == Gzip || engine == Bzip2) && m_exclusionList.Match(file.name))) {
        EncryptStep(source, temporary, output, 0, 0, {}, &sourceFile);
    } else if (engine == Gzip || engine == Bzip2) {
        if (m_flight != nullptr) {
            m_flight->RequireTurn();  // the intermediate takes a name others may want
        }
        sourceFile.Close();  // the filter reads the file itself
        std::string intermediate = directory;
        m_filterSize = engine == Gzip ? DeflateStep(source, intermediate, detected)
                                      : Bzip2Step(source, intermediate, detected);
        const std::string recorded = source + (engine == Gzip ? ".gz" : ".bz");
        try {
            EncryptStep(intermediate, temporary, output, CompressionDescriptor(), m_filterSize,
                        recorded);
        } catch (const ErrorHandler&) {
            // The intermediate is the run's own copy; the original is intact.
            RollbackRemove(intermediate);
            throw;
        }
        if (intermediate != output) {
            // It took the original's access, perhaps read-only, to pass it on; it is ours.
            platform::SetNormalAttribute(intermediate);
        }
        DeleteIfDifferent(intermediate, output);
    } else {
        throw ErrorHandler(kUnknownFilter, source + " was processed using an unknown filter.");
    }
    m_succeeded = true;
    return output;
}

void MyObjectAes::DeleteOriginal(const std::string& source, const std::string& output,
                                 const std::optional<platform::FileStamp>& before) {
    m_overwriteBegan = false;
    try {
        if (source != output) {
            WipeAndDelete(source, RequireUnchanged(source, before, "encrypted"));
        }
    } catch (const ErrorHandler& error) {
        m_succeeded = false;
        m_stream->Message("     " + ErrorText(error), 2, true);
        if (m_overwriteBegan || !platform::PathExists(source)) {
            // The original is partly overwritten or gone: the encrypted file is
            // now the only intact copy, so it stays.
            m_stream->Message("Kept " + output + " (" + source + " is no longer intact)\r\n", 2,
                              true);
        } else {
            m_stream->Message("[Rollback] ", 4, false);
            RollbackRemove(output);
        }
        if (error.m_code == kUserBreak) {
            throw;
        }
    }
}

void MyObjectAes::DecryptFile(const FoundFile& file, const std::string& directory,
                              const std::optional<platform::FileStamp>& stamp, MyFile& sourceFile) {
    const std::string& source = file.path;
    std::string temporary = directory + kTemporaryName;
    std::string output = directory;
    if (m_flight != nullptr && IsFilter(m_detectedDescriptor)) {
        m_flight->RequireTurn();  // the decompression's files take names others may want
    }
    DecryptStep(source, temporary, output, &sourceFile);
    // Decrypted in place: the encrypted file is gone and output is the only copy.
    const bool replacedSource = output == source;
    const uint16_t engine = static_cast<uint16_t>(m_decryptedDescriptor >> 16);
    if (engine == Gzip || engine == Bzip2) {
        const std::string decrypted = output;
        output = directory;
        m_processedBytes = engine == Gzip ? InflateStep(decrypted, output, replacedSource, source)
                                          : Bunzip2Step(decrypted, output, replacedSource, source);
    }
    if (m_changeExtension && m_deleteOriginal && !replacedSource && source != output) {
        WipeAndDelete(source, RequireUnchanged(source, stamp, "decrypted"));
    }
    m_succeeded = true;
}

bool MyObjectAes::IsEncrypted(MyFile& file) {
    MyAesCipher cipher(m_operationMode, m_stream);
    cipher.SetKey(m_password.View(), static_cast<uint32_t>(m_keyLength));
    const int32_t format = cipher.ReadHeader(file);
    m_detectedDescriptor =
        format == MyAesCipher::kHeaderCurrent ? cipher.m_header.CompressionDescriptor() : 0;
    return format != MyAesCipher::kHeaderNotFound;
}

void MyObjectAes::EncryptStep(const std::string& source, std::string& temporary,
                              std::string& output, uint32_t descriptor, uint32_t sizeValue,
                              const std::string& recordedPath, MyFile* opened) {
    ThroughTemporary(
        source, opened, temporary, output, true, "    ", [&](MyFile& sourceFile, MyFile& result) {
            const std::string& named = recordedPath.empty() ? source : recordedPath;
            const std::string name = platform::FileNamePart(named);
            sourceFile.m_name = name;  // the name the header records
            if (m_nameMangling) {
                output += Mangle(named) + (m_changeExtension ? ".aes" : "." + ExtensionOf(name));
            } else {
                output += name + (m_changeExtension ? ".aes" : "");
            }
            m_stream->Message("Encrypt " + source + " to " + platform::FileNamePart(output) + " ",
                              3, false);
            m_stream->Progress(0, m_errorCount, 1);
            // Only the file being encrypted may be replaced by its result: any other file of
            // that name (a user's, or another file's result) would be lost.
            if (!MayReplace(output, source, temporary) && platform::PathExists(output)) {
                throw ErrorHandler(kMoveFailed,
                                   "Unable to move '" + temporary + "' to '" + output + "'");
            }

            MyAesCipher cipher(m_operationMode, m_stream);
            cipher.SetKey(m_password.View(), static_cast<uint32_t>(m_keyLength));
            m_processedBytes = cipher.Encrypt(sourceFile, result, descriptor, sizeValue);
            m_stream->Message("[OK] \r\n", 3, true);
        });
}

void MyObjectAes::DecryptStep(const std::string& source, std::string& temporary,
                              std::string& output, MyFile* opened) {
    ThroughTemporary(
        source, opened, temporary, output, false, "     ", [&](MyFile& sourceFile, MyFile& result) {
            m_stream->Message("Decrypt " + source + " ", 3, false);
            m_stream->Progress(0, m_errorCount, 1);

            MyAesCipher cipher(m_operationMode, m_stream);
            cipher.SetKey(m_password.View(), static_cast<uint32_t>(m_keyLength));
            m_processedBytes = cipher.Decrypt(sourceFile, result);
            m_decryptedDescriptor = cipher.m_header.CompressionDescriptor();
            m_filterSize = cipher.m_header.FilterSize();
            if (m_flight != nullptr && IsFilter(m_decryptedDescriptor)) {
                m_flight->RequireTurn();
            }
            output += result.m_name;  // the stored name, checked to be a plain name
            m_stream->Message("to " + platform::FileNamePart(output) + " [OK] \r\n", 3, true);
        });
}

void MyObjectAes::ThroughTemporary(const std::string& source, MyFile* opened,
                                   std::string& temporary, const std::string& output,
                                   bool outputFree, const char* errorBlanks,
                                   const std::function<void(MyFile&, MyFile&)>& transform) {
    MyFile ownSource;
    MyFile& sourceFile = opened != nullptr ? *opened : ownSource;
    MyFile temporaryFile;
    bool created = false;
    bool moved = false;
    try {
        if (opened == nullptr) {
            sourceFile.Open(source, OpenMode::Read);
        }
        // Ahead of its turn, a file writes under a temporary name of its own.
        const bool ahead = m_flight != nullptr && m_flight->Ahead();
        temporary =
            temporaryFile.CreateUnique(ahead ? m_flight->AheadTemporary(temporary) : temporary);
        created = true;
        DataRoom room(m_flight, sourceFile.m_fullSize);
        if (m_flight != nullptr) {
            m_flight->Writing(&temporary, &temporaryFile, &output, outputFree);
        }
        transform(sourceFile, temporaryFile);
        if (m_flight != nullptr) {
            m_flight->Writing(nullptr, nullptr, nullptr, false);
        }
        room.Release();
        // With the source's access, and durable with it, before it takes the
        // final name.
        temporaryFile.CopyAccessFrom(sourceFile);
        temporaryFile.Sync();
        temporaryFile.Close();
        sourceFile.Close();
        const FlightControl::Seen seen{source, m_sourceStamp, output, outputFree};
        if (m_flight != nullptr) {
            m_flight->Commit(seen);
        }
        RenameInto(temporary, output, MayReplace(output, source, temporary));
        moved = true;
        if (m_flight != nullptr) {
            m_flight->Renamed(seen);
        }
        m_folders->AfterRename(platform::DirectoryPart(output));
        m_stream->Progress(1, m_errorCount, 1);
    } catch (const ErrorHandler&) {
        if (m_flight != nullptr) {
            m_flight->Writing(nullptr, nullptr, nullptr, false);
        }
        temporaryFile.Close();
        sourceFile.Close();
        m_stream->Message(errorBlanks, 2, true);
        m_stream->Message("\r\n", 4, false);
        if (created && !moved) {
            RollbackRemove(temporary);
        }
        throw;
    }
}

void MyObjectAes::RollbackRemove(const std::string& path) {
    // A rollback runs to its end: a break noted meanwhile is raised at the next
    // Idle after it, not half-way through a wipe that leaves the file behind.
    m_rollingBack = true;
    try {
        // A result takes its source's access and may be read-only; it is ours.
        platform::SetNormalAttribute(path);
        WipeAndDelete(path);
    } catch (const ErrorHandler& error) {
        m_stream->Message(ErrorText(error), 2, true);
    }
    m_rollingBack = false;
}

void MyObjectAes::DeleteIfDifferent(const std::string& path, const std::string& other) {
    if (path != other) {
        WipeAndDelete(path);
    }
}

void MyObjectAes::MoveReplace(const std::string& from, const std::string& to, bool mayReplace) {
    RenameInto(from, to, mayReplace);
    m_folders->AfterRename(platform::DirectoryPart(to));
}

void MyObjectAes::RenameInto(const std::string& from, const std::string& to, bool mayReplace) {
    const ErrorHandler failure(kMoveFailed, "Unable to move '" + from + "' to '" + to + "'");
    bool moved = !mayReplace && platform::RenameNoReplace(from, to);
    // Another file of that name may be the only copy of something; one with
    // the very same bytes (left by an interrupted run) loses nothing. A
    // read-only file is not replaced, as it would not be deleted either.
    if (!moved && (mayReplace || (errno == EEXIST && platform::SameContent(from, to)))) {
        moved = !platform::IsReadOnlyFile(to) && platform::RenameReplace(from, to);
    }
    if (!moved) {
        throw failure;
    }
}

bool MyObjectAes::MayReplace(const std::string& result, const std::string& source,
                             const std::string& temporary) {
    return result == source || result == temporary;
}
