#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "engine/pipeline/MyObjectAes.h"

std::string MyObjectAes::Mangle(const std::string& path) {
    std::string digest;
    CryptoPP::SHA1 sha1;
    CryptoPP::StringSource(
        path, true,
        new CryptoPP::HashFilter(sha1,
                                 new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true)));
    return digest;
}
