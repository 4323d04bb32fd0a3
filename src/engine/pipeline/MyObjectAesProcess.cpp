#include <sys/stat.h>

#include <cerrno>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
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

// Raises -24 when name is no longer the file stamped before: its data may
// have changed after it was read, so it must not be deleted.
void RequireUnchanged(const Folder& folder, const std::string& path,
                      const std::optional<platform::FileStamp>& before, const char* step) {
    const std::optional<platform::FileStamp> now = folder.StampOf(platform::FileNamePart(path));
    if (before && now == before) {
        return;
    }
    throw ErrorHandler(kSourceChanged, path + (now ? " changed" : " was removed") +
                                           " while it was being " + step + "; it is not deleted.");
}

platform::FileIdentity IdentityOf(const platform::FileStamp& stamp) {
    return {stamp.device, stamp.inode};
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
    std::optional<platform::FileStamp> stamp;
    m_resultIdentity.reset();
    try {
        // A listed file is found again only in the folder the search went
        // through, and only as the file it found there.
        m_folder = file.folder;
        if (!m_folder && file.identity) {
            throw ReplacedFileError(source, "process", kFoundBySearch);
        }
        if (!m_folder) {
            m_folder = FolderOf(source);
        }
        uint32_t kind = 0;
        stamp = file.stamp ? file.stamp : m_folder->StampOf(file.name, &kind);
        if (file.identity && stamp && (S_ISLNK(kind) || !(IdentityOf(*stamp) == *file.identity))) {
            throw ReplacedFileError(source, "process", kFoundBySearch);
        }
        m_sourceStamp = stamp;
        // Opened once: the detection and the cipher step read the same descriptor.
        MyFile sourceFile;
        sourceFile.OpenAt(*m_folder, file.name, OpenMode::Read);
        if (file.identity && !(sourceFile.Identity() == *file.identity)) {
            throw ReplacedFileError(source, "process", kFoundBySearch);
        }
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
        m_stream->FileDone(file.length);
        return;
    }
    if (!encryptedOutput.empty() && m_deleteOriginal) {
        DeleteOriginal(source, encryptedOutput, stamp);
    }
    m_stream->FileDone(file.length);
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
        sourceFile.Close();
    } else if (engine == Gzip || engine == Bzip2) {
        if (m_flight != nullptr) {
            m_flight->RequireTurn();  // the intermediate takes a name others may want
        }
        // The intermediate stays open from its creation to its removal: its
        // name is never opened again.
        std::string intermediate = directory;
        MyFile intermediateFile;
        m_filterSize = engine == Gzip
                           ? DeflateStep(sourceFile, intermediate, detected, intermediateFile)
                           : Bzip2Step(sourceFile, intermediate, detected, intermediateFile);
        sourceFile.Close();
        const std::string recorded = source + (engine == Gzip ? ".gz" : ".bz");
        try {
            intermediateFile.Rewind();
            EncryptStep(intermediate, temporary, output, CompressionDescriptor(), m_filterSize,
                        recorded, &intermediateFile);
        } catch (const ErrorHandler&) {
            // The intermediate is the run's own copy; the original is intact.
            intermediateFile.TakeName(platform::FileNamePart(intermediate));
            RollbackRemove(intermediateFile);
            throw;
        }
        // The step named it for the header after the file it stands for.
        intermediateFile.TakeName(platform::FileNamePart(intermediate));
        if (intermediate != output) {
            // It took the original's access, perhaps read-only, to pass it on; it is ours.
            platform::SetNormalAttribute(intermediateFile.Descriptor());
            WipeAndDelete(intermediateFile);
        }
    } else {
        throw ErrorHandler(kUnknownFilter, source + " was processed using an unknown filter.");
    }
    m_succeeded = true;
    return output;
}

void MyObjectAes::DeleteSource(const std::string& source,
                               const std::optional<platform::FileStamp>& before, const char* step) {
    RequireUnchanged(*FolderOf(source), source, before, step);
    WipeAndDelete(source, IdentityOf(*before), kFoundBySearch);
}

void MyObjectAes::DeleteOriginal(const std::string& source, const std::string& output,
                                 const std::optional<platform::FileStamp>& before) {
    m_overwriteBegan = false;
    try {
        if (source != output) {
            DeleteSource(source, before, "encrypted");
        }
    } catch (const ErrorHandler& error) {
        m_succeeded = false;
        m_stream->Message("     " + ErrorText(error), 2, true);
        if (m_overwriteBegan || !FolderOf(source)->Exists(platform::FileNamePart(source))) {
            // The original is partly overwritten or gone: the encrypted file is
            // now the only intact copy, so it stays.
            m_stream->Message("Kept " + output + " (" + source + " is no longer intact)\r\n", 2,
                              true);
        } else {
            m_stream->Message("[Rollback] ", 4, false);
            RollbackRemove(output, m_resultIdentity);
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
    // The decrypted file stays open up to its decompression and removal.
    MyFile decrypted;
    DecryptStep(source, temporary, output, &sourceFile, &decrypted);
    sourceFile.Close();
    // Decrypted in place: the encrypted file is gone and output is the only copy.
    const bool replacedSource = output == source;
    const uint16_t engine = static_cast<uint16_t>(m_decryptedDescriptor >> 16);
    if (engine == Gzip || engine == Bzip2) {
        output = directory;
        decrypted.Rewind();
        m_processedBytes = engine == Gzip ? InflateStep(decrypted, output, replacedSource, source)
                                          : Bunzip2Step(decrypted, output, replacedSource, source);
    }
    decrypted.Close();
    if (m_changeExtension && m_deleteOriginal && !replacedSource && source != output) {
        DeleteSource(source, stamp, "decrypted");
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
            if (!MayReplace(output, source, temporary) &&
                FolderOf(output)->Exists(platform::FileNamePart(output))) {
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
                              std::string& output, MyFile* opened, MyFile* result) {
    ThroughTemporary(
        source, opened, temporary, output, false, "     ",
        [&](MyFile& sourceFile, MyFile& result) {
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
        },
        result);
}

void MyObjectAes::ThroughTemporary(const std::string& source, MyFile* opened,
                                   std::string& temporary, const std::string& output,
                                   bool outputFree, const char* errorBlanks,
                                   const std::function<void(MyFile&, MyFile&)>& transform,
                                   MyFile* keep) {
    MyFile ownSource;
    MyFile& sourceFile = opened != nullptr ? *opened : ownSource;
    MyFile ownResult;
    MyFile& temporaryFile = keep != nullptr ? *keep : ownResult;
    std::shared_ptr<const Folder> folder;
    std::optional<platform::FileIdentity> created;
    bool moved = false;
    try {
        folder = FolderOf(source);
        if (opened == nullptr) {
            sourceFile.OpenAt(*folder, platform::FileNamePart(source), OpenMode::Read);
        }
        // Ahead of its turn, a file writes under a temporary name of its own.
        const bool ahead = m_flight != nullptr && m_flight->Ahead();
        const std::string preferred = ahead ? m_flight->AheadTemporary(temporary) : temporary;
        temporary = folder->Path() +
                    temporaryFile.CreateUniqueAt(*folder, platform::FileNamePart(preferred));
        created = temporaryFile.Identity();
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
        if (keep == nullptr) {
            temporaryFile.Close();
        }
        ownSource.Close();
        const FlightControl::Seen seen{source, m_sourceStamp, output, outputFree, folder};
        if (m_flight != nullptr) {
            m_flight->Commit(seen);
        }
        RenameInto(temporary, output, MayReplace(output, source, temporary));
        moved = true;
        m_resultIdentity = created;
        if (keep != nullptr) {
            keep->TakeName(platform::FileNamePart(output));
        }
        if (m_flight != nullptr) {
            m_flight->Renamed(seen);
        }
        m_folders->AfterRename(*folder);
        m_stream->Progress(1, m_errorCount, 1);
    } catch (const ErrorHandler&) {
        if (m_flight != nullptr) {
            m_flight->Writing(nullptr, nullptr, nullptr, false);
        }
        ownSource.Close();
        m_stream->Message(errorBlanks, 2, true);
        m_stream->Message("\r\n", 4, false);
        if (created && !moved) {
            if (temporaryFile.IsOpen()) {
                // A decryption names the file after the name it stores.
                temporaryFile.TakeName(platform::FileNamePart(temporary));
                RollbackRemove(temporaryFile);
            } else {
                RollbackRemove(temporary, created);
            }
        }
        temporaryFile.Close();
        throw;
    }
}

void MyObjectAes::RollbackRemove(const std::string& path,
                                 const std::optional<platform::FileIdentity>& expected) {
    // A rollback runs to its end: a break noted meanwhile is raised at the next
    // Idle after it, not half-way through a wipe that leaves the file behind.
    m_rollingBack = true;
    try {
        // A result takes its source's access and may be read-only; it is ours.
        RemoveByName(path, expected, kWrittenByRun, true);
    } catch (const ErrorHandler& error) {
        m_stream->Message(ErrorText(error), 2, true);
    }
    m_rollingBack = false;
}

void MyObjectAes::RollbackRemove(MyFile& file) {
    m_rollingBack = true;
    try {
        platform::SetNormalAttribute(file.Descriptor());
        WipeAndDelete(file);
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
    m_folders->AfterRename(*FolderOf(to));
}

void MyObjectAes::RenameInto(const std::string& from, const std::string& to, bool mayReplace) {
    const ErrorHandler failure(kMoveFailed, "Unable to move '" + from + "' to '" + to + "'");
    const std::shared_ptr<const Folder> folder = FolderOf(to);
    const std::string fromName = platform::FileNamePart(from);
    const std::string toName = platform::FileNamePart(to);
    bool moved = !mayReplace && folder->RenameNoReplace(fromName, toName);
    // Another file of that name may be the only copy of something; one with
    // the very same bytes (left by an interrupted run) loses nothing. A
    // read-only file is not replaced, as it would not be deleted either.
    if (!moved && (mayReplace || (errno == EEXIST && folder->SameContent(fromName, toName)))) {
        moved = !folder->IsReadOnlyFile(toName) && folder->RenameReplace(fromName, toName);
    }
    if (!moved) {
        throw failure;
    }
}

bool MyObjectAes::MayReplace(const std::string& result, const std::string& source,
                             const std::string& temporary) {
    return result == source || result == temporary;
}

std::shared_ptr<const Folder> MyObjectAes::FolderOf(const std::string& path) const {
    const std::string directory = platform::DirectoryPart(path);
    if (m_folder && m_folder->Path() == directory) {
        return m_folder;
    }
    std::shared_ptr<const Folder> folder = Folder::Open(directory);
    if (!folder) {
        throw ErrorHandler(kOpenFailed, "Unable to open file " + path + " (read mode)");
    }
    return folder;
}
