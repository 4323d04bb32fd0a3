// CBC encryption on the processor's AES instructions against the library's,
// for every key length, across calls, in place and not.

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include "AesCbcEncryptor.h"
#include "cipher_test_support.h"

namespace {

using namespace cipher_test;

Bytes LibraryCbc(const Bytes& key, const Bytes& plain) {
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption cbc;
    cbc.SetKeyWithIV(key.data(), key.size(), key.data(), 16);
    Bytes out(plain.size());
    cbc.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

TEST(AesCbcEncryptor, AgreesWithTheLibraryForEveryKeyLength) {
    if (!AesCbcEncryptor::Available()) {
        GTEST_SKIP() << "no AES instructions on this processor";
    }
    const Bytes plain = RandomBytes(4096 + 48, 11);
    for (const uint32_t keyLength : {16u, 24u, 32u}) {
        SCOPED_TRACE(keyLength);
        const Bytes key = RandomBytes(keyLength, keyLength);
        const Bytes expected = LibraryCbc(key, plain);

        // Pieces of 16, 32 and the rest continue one chain.
        AesCbcEncryptor split(key.data(), keyLength, key.data());
        Bytes out(plain.size());
        split.Process(plain.data(), out.data(), 16);
        split.Process(plain.data() + 16, out.data() + 16, 32);
        split.Process(plain.data() + 48, out.data() + 48, plain.size() - 48);
        EXPECT_EQ(out, expected);

        AesCbcEncryptor inPlace(key.data(), keyLength, key.data());
        Bytes buffer = plain;
        inPlace.Process(buffer.data(), buffer.data(), buffer.size());
        EXPECT_EQ(buffer, expected);
    }
}

TEST(AesCbcEncryptor, PairUsesItAndKeepsItsRefusals) {
    // Through MyCipherPair: the same bytes as the library, and the same
    // errors for a length that is not whole blocks.
    const Bytes key = RepeatedKey("pair", 32);
    const Bytes plain = RandomBytes(160, 3);
    MyCipherPair pair;
    pair.MakeEncryptor(key.data(), 32, CBC);
    Bytes out(plain.size());
    pair.EncryptData(plain.data(), out.data(), plain.size());
    EXPECT_EQ(out, LibraryCbc(key, plain));
    EXPECT_EQ(CodeOf([&] { pair.EncryptData(plain.data(), out.data(), 17); }),
              kBadCipherParameters);
}

}  // namespace
