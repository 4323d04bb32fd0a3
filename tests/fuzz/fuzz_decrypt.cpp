// Decrypting an arbitrary file under a fixed password, in every mode and key
// length: the header, the body, and the decompression of the data it holds.
//
// Input: one control byte, then the material.
//   bits 0-1  operation mode (ECB, CBC, CFB, OFB)
//   bits 2-3  key length 16, 24, 32 (3 also gives 32)
//   bits 4-5  shape: 0 the file exactly as given; 1 the plaintext as given,
//             encrypted here; 2 and 3 a header made right here (magic, data
//             size, CRC-32) around the input's compression byte (engine in
//             bits 0-1, level above), name length byte, name and body, so
//             that damaged compressed data reaches the decompression
//   bit 6     the ".aes" extension option (the encrypted file is deleted)
//   bit 7     automatic modality instead of decryption
// Checks, besides the sanitizers: Process raises nothing, leaves no temporary
// file, and never leaves the folder empty.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/MyFile.h"
#include "engine/format/CCrc32Dynamic.h"
#include "engine/format/MyAesCipher.h"
#include "engine/format/MyCipherPair.h"
#include "engine/format/MyFileHeader.h"
#include "engine/pipeline/MyObjectAes.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kPassword = "fuzz-password";
constexpr char kFileName[] = "input.aes";

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The plaintext of an encrypted file whose header matches its body.
std::vector<uint8_t> WellFormed(const uint8_t* data, size_t size) {
    const uint8_t compression = size > 0 ? data[0] : 0;
    const size_t nameLength = size > 1 ? std::min<size_t>(data[1], size - 2) : 0;
    const uint8_t* name = data + std::min<size_t>(size, 2);
    const uint8_t* body = name + nameLength;
    const size_t bodyLength = size - static_cast<size_t>(body - data);

    std::vector<uint8_t> plain(MyFileHeader::kHeaderBytes, 0);
    std::memcpy(plain.data(), MyFileHeader::kMagic.data(), MyFileHeader::kMagic.size());
    CCrc32Dynamic crc;
    crc.Init();
    crc.Update(body, static_cast<uint32_t>(bodyLength));
    Put32(plain, 12, static_cast<uint32_t>(bodyLength));
    Put32(plain, 16, crc.Final());
    std::memcpy(plain.data() + MyFileHeader::kNameOffset, name, nameLength);
    const uint32_t engine = compression & 3;
    const uint32_t level = compression >> 2;
    Put32(plain, MyFileHeader::kMainBlockSize, engine << 16 | level);
    Put32(plain, MyFileHeader::kMainBlockSize + 4, static_cast<uint32_t>(bodyLength));
    plain.insert(plain.end(), body, body + bodyLength);
    return plain;
}

std::vector<uint8_t> Encrypted(std::vector<uint8_t> plain, uint32_t keyLength, int32_t mode) {
    plain.resize((plain.size() + 15) / 16 * 16, 0);
    std::vector<uint8_t> key(keyLength);
    for (size_t i = 0; i < keyLength; ++i) {
        key[i] = static_cast<uint8_t>(kPassword[i % kPassword.size()]);
    }
    MyCipherPair pair;
    pair.MakeEncryptor(key.data(), keyLength, mode);
    pair.EncryptData(plain.data(), plain.data(), plain.size());
    return plain;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
        std::abort();
    }
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ForbidStandardStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::ScratchFolder folder;
    if (size == 0) {
        return 0;
    }
    const uint8_t control = data[0];
    const int32_t mode = control & 3;
    const uint32_t keyLength = std::min(16u + 8u * ((control >> 2) & 3u), 32u);
    const int shape = (control >> 4) & 3;
    const uint8_t* material = data + 1;
    const size_t length = size - 1;

    std::vector<uint8_t> file;
    if (shape == 0) {
        file.assign(material, material + length);
    } else if (shape == 1) {
        file = Encrypted(std::vector<uint8_t>(material, material + length), keyLength, mode);
    } else {
        file = Encrypted(WellFormed(material, length), keyLength, mode);
    }

    folder.Empty();
    const std::string path = folder.Path() + kFileName;
    WriteBytes(path, file);

    // A stored name may itself look like a temporary name; such a result is no leftover.
    std::string storedName;
    {
        MyAesCipher cipher(mode, nullptr);
        cipher.SetKey(kPassword, keyLength);
        MyFile encrypted(path, OpenMode::Read);
        if (cipher.ReadHeader(encrypted) == MyAesCipher::kHeaderCurrent) {
            storedName = std::string(cipher.m_header.StoredName().value_or(""));
        }
    }

    fuzz::SilentStream stream;
    MyObjectAes engine(&stream);
    engine.SetPassword(kPassword, static_cast<int32_t>(keyLength));
    engine.m_operationMode = mode;
    engine.m_modality = (control & 0x80) != 0 ? Automatic : Decryption;
    engine.m_changeExtension = (control & 0x40) != 0;
    engine.m_deleteOriginal = true;
    engine.Process(FoundFile{path, kFileName, file.size()});

    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        ++entries;
        const std::string name = entry.path().filename().string();
        const bool isResult =
            name == storedName || name + ".gz" == storedName || name + ".bz" == storedName;
        if ((name.starts_with("~aes.tmp") || name.starts_with("~unpack.tmp")) && !isResult) {
            std::fprintf(stderr, "temporary file left: %s\n", name.c_str());
            std::abort();
        }
    }
    if (entries == 0) {
        std::fputs("the folder is empty: the data is lost\n", stderr);
        std::abort();
    }
    return 0;
}
