#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/format/MyFileHeader.h"

class ErrorHandler;
class MyFile;
class MyStream;

// The cipher core of one pipeline step on one file: the key made from the
// password, and the three file operations of the encrypted format. Prints
// nothing; reports progress through stream->Idle and failures by raising
// ErrorHandler. The key buffer is wiped when the object goes away.
class MyAesCipher {
  public:
    // ReadHeader results.
    static constexpr int32_t kHeaderCurrent = 2;
    static constexpr int32_t kHeaderObsolete = 1;
    static constexpr int32_t kHeaderNotFound = -1;

    // mode is an OperationMode value; stream may be null, else it must
    // outlive this object (not owned).
    MyAesCipher(int32_t mode, MyStream* stream) : m_mode(mode), m_stream(stream) {}
    ~MyAesCipher();
    MyAesCipher(const MyAesCipher&) = delete;
    MyAesCipher& operator=(const MyAesCipher&) = delete;

    // Key = the password's bytes repeated to keyLength bytes; the IV is its
    // first 16 bytes. Raises -31 for a key length other than 16, 24, 32, -30
    // for an empty password, -22 "Secret key's overtaking KeyLen size." for a
    // password longer than keyLength; the key is then left unchanged.
    void SetKey(std::string_view password, uint32_t keyLength);

    // Decrypts the start of source under this key and mode into m_header:
    // kHeaderCurrent (source left after byte 1088), kHeaderObsolete (after
    // byte 1056; extension all zero but filter size = data size) or kHeaderNotFound,
    // also for a file shorter than 1056 bytes. A current header cut short in
    // its extension block gets an all-zero extension; Decrypt refuses it.
    int32_t ReadHeader(MyFile& source);
    // ReadHeader on the first available bytes of a file, already read.
    int32_t ClassifyHeader(const unsigned char* bytes, uint64_t available);
    // Whether the first block of bytes (available of them) starts with the
    // current format's magic under this key and mode: a try of one block.
    bool FirstBlockHasMagic(const unsigned char* bytes, uint64_t available) const;

    // Whether encrypted, a file of the current format under this key and
    // mode, decrypts to exactly the bytes of plain (its data's CRC-32 right
    // too), reading both whole from their starts without writing anything.
    // stream->Idle is called per chunk. Raises the read errors of both files.
    bool DecryptsTo(MyFile& encrypted, MyFile& plain);

    // -25: "Unable to encrypt <path> (Already encrypted.)", and note after it.
    static ErrorHandler AlreadyEncryptedError(const std::string& path,
                                              const std::string& note = {});

    // Writes source in the encrypted format to destination from offset 0 and
    // returns the bytes written (1088 + data rounded up to 16); sets
    // destination's m_size to it and m_crc to 0. Raises -25
    // (AlreadyEncryptedError) when ReadHeader recognises source, -36 for 4 GiB or more,
    // -29 for a name over 1023 bytes (nothing written in these cases), and
    // -24 when the bytes encrypted differ in count or CRC-32 from the checksum
    // pass (the source changed meanwhile; the destination is then unusable).
    uint64_t Encrypt(MyFile& source, MyFile& destination, uint32_t descriptor, uint32_t sizeValue);

    // Writes the data of encrypted source to destination and returns its
    // size. Sets destination's m_size, m_crc, and m_name/m_path to the stored
    // name (the file on disk keeps its name). Raises -20 (no magic), -37
    // (obsolete format), -21 (stored name without NUL or not a plain file
    // name), -23 when the file is shorter than its header says (before
    // writing) or the CRC-32 of the data differs (after writing all of it).
    uint32_t Decrypt(MyFile& source, MyFile& destination);

    MyFileHeader m_header;  // of the file last written or read
    int32_t m_mode;
    MyStream* m_stream;

  private:
    // Encrypt and Decrypt for data of one chunk at most: read whole, written
    // with one call.
    uint64_t EncryptWhole(MyFile& source, MyFile& destination, uint32_t descriptor,
                          uint32_t sizeValue);
    uint32_t DecryptWhole(MyFile& source, MyFile& destination, uint64_t expected);
    // The header's stored name, checked to be a plain file name (-21).
    std::string StoredNameOf(const MyFile& source) const;
    void RequireParameters(const MyFile& file) const;
    // done of total bytes of the file are through the cipher.
    void Idle(uint64_t done, uint64_t total) const;

    std::array<unsigned char, 32> m_key{};
    uint32_t m_keyLength = 0;
};
