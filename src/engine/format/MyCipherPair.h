#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace CryptoPP {
class StreamTransformation;
}

// The encryption and decryption transformations of one file: AES with a key of
// 16, 24 or 32 bytes in ECB, CBC, CFB (full-block feedback) or OFB, with the
// key's first 16 bytes as IV. Lives for one pass over one file; successive
// EncryptData or DecryptData calls continue one cipher stream.
class MyCipherPair {
  public:
    MyCipherPair();
    ~MyCipherPair();
    MyCipherPair(const MyCipherPair&) = delete;
    MyCipherPair& operator=(const MyCipherPair&) = delete;

    static bool IsValidKeyLength(uint32_t keyLength) {
        return keyLength == 16 || keyLength == 24 || keyLength == 32;
    }

    // REQUIRES: key holds keyLength bytes. mode is an OperationMode value.
    // Raises kBadCipherParameters (-31) for a mode outside 0..3 or a key
    // length other than 16, 24, 32; the slot is then left empty.
    void MakeEncryptor(const unsigned char* key, uint32_t keyLength, int32_t mode);
    void MakeDecryptor(const unsigned char* key, uint32_t keyLength, int32_t mode);

    // Passes length bytes from input to output (the same buffer or one that
    // does not overlap it). REQUIRES: length is a multiple of 16. Raises -31
    // when the slot was never built, the length is not a multiple of 16, or
    // the library fails.
    void EncryptData(const unsigned char* input, unsigned char* output, size_t length);
    void DecryptData(const unsigned char* input, unsigned char* output, size_t length);

  private:
    std::unique_ptr<CryptoPP::StreamTransformation> m_encryption;
    std::unique_ptr<CryptoPP::StreamTransformation> m_decryption;
};
