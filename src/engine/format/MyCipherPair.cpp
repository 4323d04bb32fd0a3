/*
 * Turns a key, a key length and a mode into AES transformations and runs whole blocks through
 * them. Build checks the parameters, copies the key and the IV (the key's first 16 bytes) into
 * SecByteBlocks and picks the mode object. Any library exception is turned into ErrorHandler with
 * kBadCipherParameters. MakeEncryptor or MakeDecryptor must fill a slot before EncryptData or
 * DecryptData uses it. Process rejects an empty slot and any length that is not a multiple of 16.
 * Each slot keeps its state between calls, so successive calls continue one stream.
 */
#include "engine/format/MyCipherPair.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <cryptopp/secblock.h>

#include <string>

#include "engine/base/Enumerations.h"
#include "engine/base/ErrorHandler.h"

namespace {

// The AES block length: the IV length, and the unit every length passed to Process must be a
// multiple of.
constexpr size_t kBlockSize = 16;

// Shared by the three IV modes; Encryption and Decryption may be one type, as they are for OFB.
template <class Encryption, class Decryption>
std::unique_ptr<CryptoPP::StreamTransformation> MakeMode(bool encrypt,
                                                         const CryptoPP::SecByteBlock& key,
                                                         const CryptoPP::SecByteBlock& iv) {
    if (encrypt) {
        auto mode = std::make_unique<Encryption>();
        mode->SetKeyWithIV(key, key.size(), iv, iv.size());
        return mode;
    }
    auto mode = std::make_unique<Decryption>();
    mode->SetKeyWithIV(key, key.size(), iv, iv.size());
    return mode;
}

// Builds one transformation. The key and IV copies live in SecByteBlocks,
// which are zeroed when they go out of scope.
std::unique_ptr<CryptoPP::StreamTransformation> Build(const unsigned char* key, uint32_t keyLength,
                                                      int32_t mode, bool encrypt) {
    using CryptoPP::AES;
    // Both values are checked before any key bytes are copied, so bad input builds nothing; a
    // passing length also guarantees that the 16 IV bytes below are in range.
    if (!MyCipherPair::IsValidKeyLength(keyLength) || mode < ECB || mode > OFB) {
        throw ErrorHandler(kBadCipherParameters, "Invalid cipher parameters: key length " +
                                                     std::to_string(keyLength) +
                                                     " bytes (16, 24 or 32 expected), mode " +
                                                     std::to_string(mode) + " (0 to 3 expected).");
    }
    try {
        const CryptoPP::SecByteBlock secretKey(key, keyLength);
        // The IV is the key's first 16 bytes, so a 16-byte key is its own IV.
        const CryptoPP::SecByteBlock iv(key, kBlockSize);
        switch (mode) {
            // ECB uses no IV, so it gets SetKey instead of SetKeyWithIV.
            case ECB: {
                if (encrypt) {
                    auto ecb = std::make_unique<CryptoPP::ECB_Mode<AES>::Encryption>();
                    ecb->SetKey(secretKey, secretKey.size());
                    return ecb;
                }
                auto ecb = std::make_unique<CryptoPP::ECB_Mode<AES>::Decryption>();
                ecb->SetKey(secretKey, secretKey.size());
                return ecb;
            }
            case CBC:
                return MakeMode<CryptoPP::CBC_Mode<AES>::Encryption,
                                CryptoPP::CBC_Mode<AES>::Decryption>(encrypt, secretKey, iv);
            case CFB:
                // No feedback size given: the library's full 16-byte feedback.
                return MakeMode<CryptoPP::CFB_Mode<AES>::Encryption,
                                CryptoPP::CFB_Mode<AES>::Decryption>(encrypt, secretKey, iv);
            // After the range check, only OFB reaches this point.
            default:
                // OFB decrypts with the same key stream it encrypts with.
                return MakeMode<CryptoPP::OFB_Mode<AES>::Encryption,
                                CryptoPP::OFB_Mode<AES>::Encryption>(encrypt, secretKey, iv);
        }
    } catch (const CryptoPP::Exception& e) {
        // Library failures get the same code as bad parameters, so callers catch a single error
        // type.
        throw ErrorHandler(kBadCipherParameters,
                           std::string("Unable to set up the cipher: ") + e.what());
    }
}

void Process(CryptoPP::StreamTransformation* transformation, const unsigned char* input,
             unsigned char* output, size_t length) {
    // The slot is null when its Make call never ran, or when Build threw after the slot was reset.
    if (transformation == nullptr) {
        throw ErrorHandler(kBadCipherParameters, "The cipher was used before it was set up.");
    }
    // ECB and CBC run here without padding, so a short block cannot be processed. A 1048-byte
    // record, for example, must be padded to 1056 bytes first.
    if (length % kBlockSize != 0) {
        throw ErrorHandler(kBadCipherParameters, "The cipher was given " + std::to_string(length) +
                                                     " bytes, not a multiple of 16.");
    }
    try {
        // Output may be the input buffer; WriteBlock encrypts in place this way.
        transformation->ProcessData(output, input, length);
    } catch (const CryptoPP::Exception& e) {
        throw ErrorHandler(kBadCipherParameters, std::string("The cipher failed: ") + e.what());
    }
}

}  // namespace

MyCipherPair::MyCipherPair() = default;
MyCipherPair::~MyCipherPair() = default;

void MyCipherPair::MakeEncryptor(const unsigned char* key, uint32_t keyLength, int32_t mode) {
    // The reset comes before Build, so a throwing Build leaves the slot empty rather than holding
    // the previous stream.
    m_encryption.reset();
    m_encryption = Build(key, keyLength, mode, true);
}

void MyCipherPair::MakeDecryptor(const unsigned char* key, uint32_t keyLength, int32_t mode) {
    m_decryption.reset();
    m_decryption = Build(key, keyLength, mode, false);
}

void MyCipherPair::EncryptData(const unsigned char* input, unsigned char* output, size_t length) {
    Process(m_encryption.get(), input, output, length);
}

void MyCipherPair::DecryptData(const unsigned char* input, unsigned char* output, size_t length) {
    Process(m_decryption.get(), input, output, length);
}
