#pragma once

#include <cstdint>
#include <string>

#include "Enumerations.h"
#include "MyExclusionList.h"
#include "MyObject.h"
#include "SecretString.h"

class MyStream;

// The engine object of a run: every processing option, and the per-file
// pipeline that encrypts, decrypts or decides which applies. Front ends write
// the options directly, the password through SetPassword.
class MyObjectAes : public MyObject {
  public:
    // REQUIRES: stream outlives this object; it is not owned.
    explicit MyObjectAes(MyStream* stream) : m_stream(stream) {}

    void SetPassword(std::string_view password, int32_t keyLength);

    // Processes one file. Every error but the user break (-28) is logged,
    // rolled back and ends as IsSucceeded() false; -28 is raised again.
    void Process(const FoundFile& file) override;
    uint64_t GetProcessedBytes() const override { return m_processedBytes; }
    bool IsSucceeded() const override { return m_succeeded; }

    // The compression descriptor: level in the low 16 bits, engine in the high.
    uint32_t CompressionDescriptor() const;
    void SetCompressionDescriptor(uint32_t descriptor);

    // Pipeline steps. Paths are strings that a step may complete or update.
    bool IsEncrypted(const std::string& path);
    void EncryptStep(const std::string& source, const std::string& temporary, std::string& output,
                     uint32_t descriptor, uint32_t sizeValue);
    void DecryptStep(const std::string& source, const std::string& temporary, std::string& output);
    // Compress source into an intermediate beside it. The logical name is source
    // + ".gz" (".bz"): the log names it, and the encrypted file must record and
    // be named from it. The intermediate is created exclusively, under the
    // logical name when free, otherwise under a free variant (".gz.1", ...), so
    // no file the run did not create is overwritten; output is set to the path
    // actually written. Returns the compressed size (gzip) or the bytes read
    // (bzip2). Raises -25 before creating anything when detected; on any error
    // the partial intermediate is removed.
    uint32_t DeflateStep(const std::string& source, std::string& output, bool detected);
    uint32_t Bzip2Step(const std::string& source, std::string& output, bool detected);
    // Decompress source, whose name must end with ".gz" (".bz"), into output =
    // source without that suffix (-42, source kept, when it does not). The data
    // is written to an exclusive temporary file, flushed and renamed over
    // output; then source is removed. Returns the bytes written. On an error the
    // temporary file is removed, and so is source unless sourceIsOnlyCopy (the
    // decrypted data has no other copy left); an existing output is untouched.
    // A failure to remove source once the result is in place keeps the result.
    uint32_t InflateStep(const std::string& source, std::string& output,
                         bool sourceIsOnlyCopy = false);
    uint32_t Bunzip2Step(const std::string& source, std::string& output,
                         bool sourceIsOnlyCopy = false);
    // Optionally forces the normal attribute and wipes, then deletes and logs.
    // Raises -4 when the deletion fails.
    void WipeAndDelete(const std::string& path);
    void DeleteIfDifferent(const std::string& path, const std::string& other);
    void MoveReplace(const std::string& from, const std::string& to);
    static std::string Mangle(const std::string& path);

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
};
