/*
 * Derives the encrypted path. With name mangling on, the file name becomes the hex SHA-1 of the
 * whole given path, keeping its directory and either its last extension or ".aes".
 */
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include "engine/files/Platform.h"
#include "engine/pipeline/MyObjectAes.h"

std::string MyObjectAes::Mangle(const std::string& path) {
    std::string digest;
    // The digest is 40 uppercase hex digits (the HexEncoder's true), so one path always mangles to
    // one name.
    CryptoPP::SHA1 sha1;
    CryptoPP::StringSource(
        path, true,
        new CryptoPP::HashFilter(sha1,
                                 new CryptoPP::HexEncoder(new CryptoPP::StringSink(digest), true)));
    return digest;
}

std::string MyObjectAes::EncryptedPath(const std::string& named) const {
    const std::string name = platform::FileNamePart(named);
    std::string result = platform::DirectoryPart(named);
    if (m_nameMangling) {
        // The last dot counts, so "a.tar.gz" keeps "gz".
        const size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        return result + Mangle(named) + (m_changeExtension ? ".aes" : "." + extension);
    }
    return result + name + (m_changeExtension ? ".aes" : "");
}
