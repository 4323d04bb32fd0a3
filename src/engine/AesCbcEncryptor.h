#pragma once

#include <cstddef>
#include <cstdint>

// AES-CBC encryption on the processor's AES instructions. CBC encryption
// cannot be spread over blocks, so its speed is the latency of one block's
// rounds; with every round key kept in a register this loop runs about a
// quarter faster than the library's, which reloads keys and chaining value
// each block. Encryption only: decryption works on several blocks at once
// and stays with the library.
class AesCbcEncryptor {
  public:
    // Whether this processor has the AES instructions.
    static bool Available();

    // REQUIRES: Available(); keyLength 16, 24 or 32; iv holds 16 bytes.
    AesCbcEncryptor(const unsigned char* key, uint32_t keyLength, const unsigned char* iv);
    // Wipes the round keys and the chaining value.
    ~AesCbcEncryptor();
    AesCbcEncryptor(const AesCbcEncryptor&) = delete;
    AesCbcEncryptor& operator=(const AesCbcEncryptor&) = delete;

    // Encrypts length bytes from input to output (the same buffer or one that
    // does not overlap it), continuing the chain of the calls before.
    // REQUIRES: length is a multiple of 16.
    void Process(const unsigned char* input, unsigned char* output, size_t length);

  private:
    alignas(16) unsigned char m_roundKeys[15 * 16];
    alignas(16) unsigned char m_chain[16];
    int m_rounds;
};
