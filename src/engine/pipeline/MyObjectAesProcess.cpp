#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/Folder.h"
#include "engine/files/FolderSync.h"
#include "engine/files/MyFile.h"
#include "engine/files/Platform.h"
#include "engine/format/HeaderSearch.h"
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

// Registers an intermediate written ahead of the turn with a flight for the
// encryption step that reads it (FlightControl::Intermediate).
class PendingIntermediate {
  public:
    PendingIntermediate(FlightControl* flight, std::string* at, const std::string& serial)
        : m_flight(flight) {
        if (m_flight != nullptr) {
            m_flight->Intermediate(at, serial);
        }
    }
    ~PendingIntermediate() {
        if (m_flight != nullptr) {
            m_flight->Intermediate(nullptr, {});
        }
    }
    PendingIntermediate(const PendingIntermediate&) = delete;
    PendingIntermediate& operator=(const PendingIntermediate&) = delete;

  private:
    FlightControl* m_flight;
};

// Whether a file that did not open with the password may still be one of
// ours: named as an encrypted file is, and of a size the format can have.
bool MayBeEncrypted(const std::string& name, uint64_t size) {
    return name.ends_with(".aes") && size >= MyFileHeader::kHeaderBytes &&
           (size - MyFileHeader::kHeaderBytes) % 16 == 0;
}

}  // namespace

void MyObjectAes::Process(const FoundFile& file) {
    const std::string& source = file.path;
    const std::string directory = source.substr(0, source.size() - file.name.size());
    std::string encryptedOutput;
    std::optional<platform::FileStamp> stamp;
    m_resultIdentity.reset();
    m_resultFound = false;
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
        if (!detected && modality == Encryption && MayBeEncrypted(file.name, file.length)) {
            // A mistyped password must not encrypt the user's encrypted files again.
            if (m_modality == Automatic) {
                throw ErrorHandler(kNotEncrypted, "Unable to decrypt " + source +
                                                      " (Not Quillvane file or wrong password?)");
            }
            m_stream->Message(">>> WARNING: " + source +
                                  " does not open with this password, but may be an encrypted "
                                  "file: it is encrypted again, as asked.\r\n",
                              2, false);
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
    const std::shared_ptr<const Folder> folder = FolderOf(source);
    const uint16_t engine = m_compressionEngine;
    if (engine == Null ||
        ((engine == Gzip || engine == Bzip2) && m_exclusionList.Match(file.name))) {
        // Repeating an interrupted command finishes it: a result it left in
        // place is taken as it is.
        const std::string result = EncryptedPath(source);
        if (result != source && folder->Exists(platform::FileNamePart(result)) &&
            IsFinishedEncryption(result, &sourceFile, file.name, 0)) {
            TakeFinishedEncryption(source, result);
            output = result;
        } else {
            EncryptStep(source, temporary, output, 0, 0, {}, &sourceFile);
        }
        sourceFile.Close();
    } else if (engine == Gzip || engine == Bzip2) {
        const std::string recorded = source + (engine == Gzip ? ".gz" : ".bz");
        const std::string recordedName = platform::FileNamePart(recorded);
        const std::string result = EncryptedPath(recorded);
        const std::string resultName = platform::FileNamePart(result);
        // What an interrupted run may have left under the result's name is
        // judged in the turn: until then, that name may be another file's.
        const bool resultTaken = folder->Exists(resultName);
        if (m_flight != nullptr && resultTaken) {
            m_flight->RequireTurn();
        }
        // A result name taken by anything but what an interrupted run of this
        // command left is refused before anything is compressed. (In place,
        // that name is the intermediate's, which the run may have left too.)
        if (result != recorded && resultTaken &&
            !IsFinishedEncryption(result, nullptr, recordedName, CompressionDescriptor(),
                                  file.length)) {
            throw ErrorHandler(kMoveFailed,
                               "Unable to move '" + temporary + "' to '" + result + "'");
        }
        // The intermediate stays open from its creation to its removal: its
        // name is never opened again. Written ahead of the turn, it keeps a
        // name of its own, at, until the file takes its turn.
        std::string intermediate = directory;
        MyFile intermediateFile;
        m_filterSize = engine == Gzip
                           ? DeflateStep(sourceFile, intermediate, detected, intermediateFile)
                           : Bzip2Step(sourceFile, intermediate, detected, intermediateFile);
        sourceFile.Close();
        std::string at = intermediateFile.m_path;
        const PendingIntermediate pending(m_flight, &at, intermediate);
        try {
            RemoveInterruptedIntermediate(*folder, recordedName,
                                          platform::FileNamePart(intermediate));
            bool finished = false;
            if (folder->Exists(resultName)) {
                if (m_flight != nullptr) {
                    m_flight->RequireTurn();  // it appeared while the file was ahead
                }
                intermediateFile.Rewind();
                finished = IsFinishedEncryption(result, &intermediateFile, recordedName,
                                                CompressionDescriptor());
            }
            if (finished) {
                TakeFinishedEncryption(intermediate, result);
                output = result;
            } else {
                intermediateFile.Rewind();
                intermediateFile.TakeName(platform::FileNamePart(intermediate));
                EncryptStep(intermediate, temporary, output, CompressionDescriptor(), m_filterSize,
                            recorded, &intermediateFile);
            }
        } catch (const ErrorHandler&) {
            // The intermediate is the run's own copy; the original is intact.
            intermediateFile.TakeName(platform::FileNamePart(at));
            RollbackRemove(intermediateFile);
            throw;
        }
        // The step named it for the header after the file it stands for.
        intermediateFile.TakeName(platform::FileNamePart(at));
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
        } else if (m_resultFound) {
            // Both were there before this run, and stay.
            m_stream->Message("Kept " + output + " (it was there before this run)\r\n", 2, true);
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

CipherSettings MyObjectAes::Configured() const {
    return {static_cast<uint32_t>(m_keyLength), m_operationMode};
}

bool MyObjectAes::IsEncrypted(MyFile& file) {
    const HeaderFound found = FindHeader(file, m_password.View(), Configured());
    m_detectedDescriptor =
        found.format == MyAesCipher::kHeaderCurrent ? found.header.CompressionDescriptor() : 0;
    return found.format != MyAesCipher::kHeaderNotFound;
}

void MyObjectAes::EncryptStep(const std::string& source, std::string& temporary,
                              std::string& output, uint32_t descriptor, uint32_t sizeValue,
                              const std::string& recordedPath, MyFile* opened) {
    ThroughTemporary(
        source, opened, temporary, output, true, "    ", [&](MyFile& sourceFile, MyFile& result) {
            const std::string& named = recordedPath.empty() ? source : recordedPath;
            sourceFile.m_name = platform::FileNamePart(named);  // the name the header records
            output += platform::FileNamePart(EncryptedPath(named));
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
            // A file that opens with this password is encrypted already, whatever the
            // key length and mode it was encrypted with.
            const HeaderFound found = FindHeader(sourceFile, m_password.View(), Configured());
            if (found.format != MyAesCipher::kHeaderNotFound) {
                throw MyAesCipher::AlreadyEncryptedError(
                    source,
                    found.settings == Configured()
                        ? ""
                        : "It opens with this password as " + SettingsText(found.settings) + ".");
            }

            MyAesCipher cipher(m_operationMode, m_stream);
            cipher.SetKey(m_password.View(), static_cast<uint32_t>(m_keyLength));
            m_processedBytes = cipher.Encrypt(sourceFile, result, descriptor, sizeValue);
            m_stream->Message("[OK] \r\n", 3, true);
        });
}

void MyObjectAes::DecryptStep(const std::string& source, std::string& temporary,
                              std::string& output, MyFile* opened, MyFile* result) {
    const std::shared_ptr<const Folder> folder = FolderOf(source);
    MyFile ownSource;
    MyFile& sourceFile = opened != nullptr ? *opened : ownSource;
    if (opened == nullptr) {
        sourceFile.OpenAt(*folder, platform::FileNamePart(source), OpenMode::Read);
    }
    const HeaderFound found = FindHeader(sourceFile, m_password.View(), Configured());
    const auto stored = found.format == MyAesCipher::kHeaderCurrent
                            ? found.header.StoredName()
                            : std::optional<std::string_view>();
    // The stored name, when another file has it already (Decrypt checks the name itself).
    const std::string taken = stored && MyFileHeader::IsPlainFileName(*stored) &&
                                      *stored != platform::FileNamePart(source) &&
                                      folder->Exists(std::string(*stored))
                                  ? std::string(*stored)
                                  : std::string();
    MyFile ownFound;
    MyFile& candidate = result != nullptr ? *result : ownFound;
    if (!taken.empty() && IsFinishedDecryption(sourceFile, found, *folder, taken, candidate)) {
        if (IsFilter(found.header.CompressionDescriptor())) {
            // The interrupted run's intermediate, to be removed after decompressing, with
            // the encrypted file's access (perhaps read-only) passed on: it is the run's.
            platform::SetNormalAttribute(candidate.Descriptor());
        }
        TakeFinishedDecryption(source, found, taken, output);
        return;
    }
    ThroughTemporary(
        source, &sourceFile, temporary, output, false, "     ",
        [&](MyFile& sourceFile, MyFile& result) {
            m_stream->Message("Decrypt " + source + " ", 3, false);
            m_stream->Progress(0, m_errorCount, 1);
            if (!taken.empty() && folder->Path() + taken != temporary) {
                // Another file has the stored name: refused before decrypting anything.
                throw ErrorHandler(kMoveFailed, "Unable to move '" + temporary + "' to '" +
                                                    folder->Path() + taken + "'");
            }
            // The settings the header opened with, then those under which it opened as
            // well: the data's CRC-32 tells which was right.
            const std::vector<CipherSettings> tries = found.InOrder();
            for (size_t i = 0;; ++i) {
                MyAesCipher cipher(tries[i].mode, m_stream);
                cipher.SetKey(m_password.View(), tries[i].keyLength);
                try {
                    m_processedBytes = cipher.Decrypt(sourceFile, result);
                } catch (const ErrorHandler& error) {
                    if (i + 1 == tries.size() ||
                        (error.m_code != kCrcMismatch && error.m_code != kDamagedHeader)) {
                        throw;
                    }
                    result.Truncate(0);
                    continue;
                }
                TakeDecryptedHeader(cipher.m_header);
                output += result.m_name;  // the stored name, checked to be a plain name
                m_stream->Message("to " + platform::FileNamePart(output) + " [OK] \r\n", 3, true);
                NoteSettings(source, tries[i]);
                return;
            }
        },
        result);
}

void MyObjectAes::NoteSettings(const std::string& source, const CipherSettings& used) {
    if (!(used == Configured())) {
        m_stream->Message(source + ": encrypted with " + SettingsText(used) +
                              "; decrypted with those settings\r\n",
                          2, false);
    }
}

void MyObjectAes::TakeDecryptedHeader(const MyFileHeader& header) {
    m_decryptedDescriptor = header.CompressionDescriptor();
    m_filterSize = header.FilterSize();
    if (m_flight != nullptr && IsFilter(m_decryptedDescriptor)) {
        m_flight->RequireTurn();
    }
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
        temporary = folder->Path() + CreateTemporary(temporaryFile, *folder,
                                                     platform::FileNamePart(preferred), source);
        created = temporaryFile.Identity();
        DataRoom room(m_flight, sourceFile.m_fullSize);
        WritingStep writing(m_flight, &temporary, &temporaryFile, &output, outputFree);
        transform(sourceFile, temporaryFile);
        writing.Done();
        room.Release();
        // With the source's access, and durable with it, before it takes the
        // final name. It stays open (and locked) until it has that name: a run
        // that meets it meanwhile sees it is in use (LeftoverSweep).
        temporaryFile.CopyAccessFrom(sourceFile);
        temporaryFile.Sync();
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
        } else {
            temporaryFile.Close();
        }
        if (m_flight != nullptr) {
            m_flight->Renamed(seen);
        }
        m_folders->AfterRename(*folder);
        m_stream->Progress(1, m_errorCount, 1);
    } catch (const ErrorHandler& error) {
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
        if (created && folder) {
            throw AboutTemporary(error, temporary, *folder, source);
        }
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
