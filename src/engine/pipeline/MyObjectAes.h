#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/Enumerations.h"
#include "engine/base/SecretString.h"
#include "engine/files/OwnNames.h"
#include "engine/files/Platform.h"
#include "engine/filters/MyExclusionList.h"
#include "engine/search/MyObject.h"

class ErrorHandler;
class FlightControl;
class Folder;
class FolderSync;
class MyFile;
class MyFileHeader;
class MyStream;
struct CipherSettings;
struct HeaderFound;

// The engine object of a run: every processing option, and the per-file
// pipeline that encrypts, decrypts or decides which applies. Front ends write
// the options directly, the password through SetPassword.
class MyObjectAes : public MyObject {
  public:
    // The name of a step's temporary file in its folder (or the first free
    // of it + ".1", ".2", ...).
    static constexpr const char* kTemporaryName = own_names::kTemporary;

    // REQUIRES: stream outlives this object; it is not owned.
    explicit MyObjectAes(MyStream* stream);

    void SetPassword(std::string_view password, int32_t keyLength);

    // Processes one file. Every error but the user break (-28) is logged,
    // rolled back and ends as IsSucceeded() false; -28 is raised again.
    void Process(const FoundFile& file) override;
    uint64_t GetProcessedBytes() const override { return m_processedBytes; }
    bool IsSucceeded() const override { return m_succeeded; }

    // The compression descriptor: level in the low 16 bits, engine in the high.
    uint32_t CompressionDescriptor() const;
    void SetCompressionDescriptor(uint32_t descriptor);

    // Pipeline steps. Paths are strings that a step may complete or update;
    // every file of a step lies in one folder, reached through the folder of
    // the file being processed (or, for a step called on its own, through
    // the path's folder opened as named), never by following a link.

    // Whether file (open for reading) holds a header readable under the
    // password (current or obsolete format): under the configured key length
    // and mode, or else under any other (FindHeader).
    bool IsEncrypted(MyFile& file);
    // The configured key length and mode.
    CipherSettings Configured() const;
    // Encrypts source into a new temporary file (the first free of temporary,
    // temporary + ".1", ...; temporary is set to it), flushes it, gives it the
    // source's access and renames it to output (the folder, completed here to
    // the result path). Raises -25 when source opens with the password under
    // any key length and mode, -12 before any data is encrypted when another
    // file has the result's name. The result records and is named from recordedPath's
    // name (source's when empty: a compressed intermediate written under
    // another name records the name it stands for). On an error the temporary
    // file is removed and the error raised again. opened, when given, is
    // source already open; it stays open (its caller's to close).
    void EncryptStep(const std::string& source, std::string& temporary, std::string& output,
                     uint32_t descriptor, uint32_t sizeValue, const std::string& recordedPath = {},
                     MyFile* opened = nullptr);
    // Decrypts source the same way, under the key length and mode its header
    // opens with (FindHeader; a line says so when they are not the configured
    // ones); output is completed with the stored name. The header's
    // compression descriptor goes to m_decryptedDescriptor. result, when
    // given, keeps the decrypted file open (read-write) under output, so that
    // the run never has to open it by name again. When a file of the stored
    // name already holds exactly the data (an interrupted run's finished
    // result), nothing is written: that file is the result (open for reading
    // in result). Any other file of that name raises -12 before any data is
    // decrypted.
    void DecryptStep(const std::string& source, std::string& temporary, std::string& output,
                     MyFile* opened = nullptr, MyFile* result = nullptr);
    // Compress source into an intermediate beside it. The logical name is source
    // + ".gz" (".bz"): the encrypted file must record and be named from it. The
    // intermediate takes the logical name when free, otherwise a free variant
    // (".gz.1", ...), so no file the run did not create is overwritten; the log
    // and output name the path actually written. The data is written to an
    // exclusive temporary file and renamed to that path once complete (-12
    // when the name was taken meanwhile). Returns the compressed size (gzip) or
    // the bytes read (bzip2). Raises -25 before creating anything when
    // detected; on any error the partial data is removed.
    uint32_t DeflateStep(const std::string& source, std::string& output, bool detected);
    uint32_t Bzip2Step(const std::string& source, std::string& output, bool detected);
    // The same from source already open; the intermediate stays open
    // (read-write) in intermediate, to be encrypted and removed through it.
    uint32_t DeflateStep(MyFile& source, std::string& output, bool detected, MyFile& intermediate);
    uint32_t Bzip2Step(MyFile& source, std::string& output, bool detected, MyFile& intermediate);
    // Decompress source, whose name must end with ".gz" (".bz"), into output =
    // source without that suffix (-42, source kept, when it does not). The data
    // is written to an exclusive temporary file, flushed and renamed to output;
    // then source is removed. An existing output is replaced only when it is
    // replaceable (the encrypted file being processed) or holds the same
    // bytes; any other raises -12.
    // Returns the bytes written. On an error the temporary file is removed, and
    // so is source unless sourceIsOnlyCopy (the decrypted data has no other
    // copy left); an existing output is untouched. A failure to remove source
    // once the result is in place keeps the result.
    uint32_t InflateStep(const std::string& source, std::string& output,
                         bool sourceIsOnlyCopy = false, const std::string& replaceable = {});
    uint32_t Bunzip2Step(const std::string& source, std::string& output,
                         bool sourceIsOnlyCopy = false, const std::string& replaceable = {});
    // The same from source already open (the decrypted file the run made,
    // read-write: it is removed through that descriptor).
    uint32_t InflateStep(MyFile& source, std::string& output, bool sourceIsOnlyCopy,
                         const std::string& replaceable);
    uint32_t Bunzip2Step(MyFile& source, std::string& output, bool sourceIsOnlyCopy,
                         const std::string& replaceable);
    // Optionally forces the normal attribute and wipes, then deletes and logs.
    // The file is opened without following a link and must be expected
    // (when given; whose says what it is, for the message), or -46 is raised
    // before anything is changed. A file with other names (hard links) is
    // never wiped, since they would lose their data too: the run says so and
    // deletes this name only. Raises -4 when the deletion fails.
    void WipeAndDelete(const std::string& path,
                       const std::optional<platform::FileIdentity>& expected = std::nullopt,
                       const char* whose = kFoundBySearch);
    // The same for a file of the run's own, open in file: wiped through it
    // (when opened for writing), and its name removed only while it still
    // leads to it.
    void WipeAndDelete(MyFile& file);
    void DeleteIfDifferent(const std::string& path, const std::string& other);
    // Removes a file of this run's own during a rollback, with the normal
    // attribute forced (it may have taken its source's read-only access); a
    // failure to do so is logged, not raised, so that the error that caused
    // the rollback stands.
    void RollbackRemove(const std::string& path,
                        const std::optional<platform::FileIdentity>& expected = std::nullopt);
    void RollbackRemove(MyFile& file);
    // Renames from to to in one atomic step and flushes the folder. An
    // existing to is replaced only when mayReplace, or when it holds the same
    // bytes as from. Raises -12 when the rename fails, to is a read-only file,
    // or to exists and may not be replaced.
    void MoveReplace(const std::string& from, const std::string& to, bool mayReplace);
    // MoveReplace without the flush of the folder.
    void RenameInto(const std::string& from, const std::string& to, bool mayReplace);
    // Whether a step's result may take the place of an existing file: only of
    // the step's own source (a file rewritten in place, or an intermediate of
    // this run) or of its own temporary file. Any other file of that name may
    // be the only copy of something.
    static bool MayReplace(const std::string& result, const std::string& source,
                           const std::string& temporary);
    // SHA-1 of the path's bytes as 40 upper-case hexadecimal digits.
    static std::string Mangle(const std::string& path);
    // The path of the encrypted file made from the file at named (for a
    // compressed intermediate, the name it stands for): named's folder, and
    // named's name or its SHA-1 (m_nameMangling), with ".aes"
    // (m_changeExtension) or, mangled, named's extension.
    std::string EncryptedPath(const std::string& named) const;
    // error, about the temporary file of a step on the file at forPath in
    // folder, naming forPath and folder too. creating: the temporary file
    // could not be made (error is -5); the text then says why the folder
    // refused it, as far as the folder and failure (an errno) tell.
    static ErrorHandler TemporaryFileError(const ErrorHandler& error, const Folder& folder,
                                           const std::string& forPath, bool creating, int failure);
    // error as TemporaryFileError words it when its text names the temporary
    // file at temporaryPath (a move's text, which names the result, excepted);
    // otherwise error itself.
    static ErrorHandler AboutTemporary(const ErrorHandler& error, const std::string& temporaryPath,
                                       const Folder& folder, const std::string& forPath);
    // Creates the temporary file of a step on forPath in folder (the first
    // free of preferred, preferred + ".1", ...) and returns its name. Raises
    // TemporaryFileError when it cannot be made.
    std::string CreateTemporary(MyFile& file, const Folder& folder, const std::string& preferred,
                                const std::string& forPath);
    // The folder of path: the one of the file being processed, or path's
    // folder opened as named. Raises -5 when it cannot be opened.
    std::shared_ptr<const Folder> FolderOf(const std::string& path) const;

    // What a removed file is, for the message of a file replaced meanwhile.
    static constexpr const char* kFoundBySearch = "the search found";
    static constexpr const char* kWrittenByRun = "this run wrote";

    uint64_t m_processedBytes = 0;
    uint16_t m_compressionLevel = 0;
    uint16_t m_compressionEngine = Null;
    uint32_t m_filterSize = 0;
    int32_t m_modality = Decryption;
    int32_t m_keyLength = 16;
    int32_t m_operationMode = CBC;
    uint32_t m_wipingPasses = 0;
    bool m_wiping = false;
    bool m_nameMangling = false;
    bool m_changeExtension = false;
    bool m_deleteOriginal = true;
    bool m_succeeded = false;
    bool m_forceNormalAttribute = false;
    SecretString m_password;
    MyExclusionList m_exclusionList;
    MyStream* m_stream;

    // The compression descriptor of the file last decrypted. Held apart from
    // the options, so that an automatic run keeps compressing as the user asked.
    uint32_t m_decryptedDescriptor = 0;
    // Set by WipeAndDelete once it has begun to overwrite a file: from then on
    // that file is no longer intact, whatever happens next.
    bool m_overwriteBegan = false;
    // Set while a rollback removes the run's own files: a rollback runs to its
    // end, so its wipes do not call the stream's Idle (where a break is raised).
    bool m_rollingBack = false;

    // Set while the file is processed beside others (not owned).
    FlightControl* m_flight = nullptr;
    // Flushes folders after renames; shared by the copies of a run's engine.
    std::shared_ptr<FolderSync> m_folders;
    // The folder of the file being processed.
    std::shared_ptr<const Folder> m_folder;
    // The file a step's result is, once renamed into place.
    std::optional<platform::FileIdentity> m_resultIdentity;
    // The result was in place before this run (an interrupted run's finished
    // result): a failure after it never removes it.
    bool m_resultFound = false;
    // The source's stamp before anything of it was read, and the compression
    // descriptor of the header the detection found (0 for none).
    std::optional<platform::FileStamp> m_sourceStamp;
    uint32_t m_detectedDescriptor = 0;

  private:
    // Deletes the original once its encrypted result is in place; when that
    // fails, removes the result again unless the original is already damaged
    // or gone. An original whose stamp is no longer before (it changed or was
    // replaced meanwhile) is not deleted: the result holds older data.
    // Logs its own failures; raises only a user break.
    void DeleteOriginal(const std::string& source, const std::string& output,
                        const std::optional<platform::FileStamp>& before);
    // Deletes the source of a step that is no longer needed, when it is still
    // the file stamped before (-24 otherwise).
    void DeleteSource(const std::string& source, const std::optional<platform::FileStamp>& before,
                      const char* step);
    // WipeAndDelete's way for a file seen open: the hard-link rule, the wipe
    // through file (open for writing) under a hidden name, the deletion of
    // name (only while it leads to identity).
    void WipeOrDelete(const Folder& folder, const std::string& path, MyFile* file,
                      const std::string& name, const platform::FileIdentity& identity,
                      uint64_t links, const char* whose);
    // Removes name from folder while it still leads to identity; raises -46
    // when it leads elsewhere, -4 when the deletion fails.
    static void RemoveName(const Folder& folder, const std::string& path, const std::string& name,
                           const platform::FileIdentity& identity, const char* whose);
    void RemoveByName(const std::string& path,
                      const std::optional<platform::FileIdentity>& expected, const char* whose,
                      bool forceNormal);
    // Logs a failed file and raises the error again when it is a user break.
    void ReportFailure(const ErrorHandler& error);
    // Whether the file at result is the finished encryption of data (open;
    // read from its start) that an interrupted run of the same command left:
    // written under the configured settings, recording recordedName and
    // descriptor, of data's size, and decrypting to exactly data's bytes.
    // Without data (before a compression step), only whether its header says
    // it may be the compression of a file of originalSize bytes. Writes nothing.
    bool IsFinishedEncryption(const std::string& result, MyFile* data,
                              const std::string& recordedName, uint32_t descriptor,
                              uint64_t originalSize = 0);
    // Takes the file at result, found finished, as the encryption of source:
    // logs the step, counts its bytes, never rolls it back.
    void TakeFinishedEncryption(const std::string& source, const std::string& result);
    // Whether storedName in folder holds exactly what source decrypts to
    // under found's settings; candidate is left open on it when it does.
    bool IsFinishedDecryption(MyFile& source, const HeaderFound& found, const Folder& folder,
                              const std::string& storedName, MyFile& candidate);
    // Takes storedName, found finished, as the decryption of source (whose
    // header is found): logs the step, completes output, counts the bytes.
    void TakeFinishedDecryption(const std::string& source, const HeaderFound& found,
                                const std::string& storedName, std::string& output);
    // The line that says source was decrypted under other settings than the
    // configured ones (nothing when they are the configured ones).
    void NoteSettings(const std::string& source, const CipherSettings& used);
    // Takes the compression descriptor and filter size of a decrypted header.
    void TakeDecryptedHeader(const MyFileHeader& header);
    // An interrupted run may have left its compressed intermediate under
    // logicalName beside ours (made under a free variant of that name): it is
    // removed when it holds exactly our intermediate's bytes.
    void RemoveInterruptedIntermediate(const Folder& folder, const std::string& logicalName,
                                       const std::string& ours);
    // Encrypts one file as the options say; returns the result's path.
    // sourceFile is the file open for reading; it is closed on the way.
    std::string EncryptFile(const FoundFile& file, const std::string& directory, bool detected,
                            MyFile& sourceFile);
    // stamp: the source's before anything was read.
    void DecryptFile(const FoundFile& file, const std::string& directory,
                     const std::optional<platform::FileStamp>& stamp, MyFile& sourceFile);
    // Opens source (unless opened is it, already open), creates the temporary
    // file, lets transform fill it, then flushes it, gives it the source's
    // access and renames it to output. A source it opened is closed on every
    // way out. On an error the temporary file is removed and the error raised
    // again. outputFree: output may take no other file's place but source's.
    // keep: holds the result open once renamed.
    void ThroughTemporary(const std::string& source, MyFile* opened, std::string& temporary,
                          const std::string& output, bool outputFree, const char* errorBlanks,
                          const std::function<void(MyFile&, MyFile&)>& transform,
                          MyFile* keep = nullptr);
};
