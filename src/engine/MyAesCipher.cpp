#include "MyAesCipher.h"

#include <algorithm>
#include <string>

#include "CCrc32Dynamic.h"
#include "ChunkBuffer.h"
#include "Enumerations.h"
#include "ErrorHandler.h"
#include "MyCipherPair.h"
#include "MyFile.h"
#include "MyStream.h"
#include "Platform.h"

namespace {

constexpr uint32_t kChunkSize = ChunkBuffer::kSize;

constexpr uint64_t RoundUp16(uint64_t n) {
    return (n + 15) / 16 * 16;
}

// A stored name must name a file in the destination's own folder.
bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

MyAesCipher::~MyAesCipher() {
    platform::WipeMemory(m_key.data(), m_key.size());
}

void MyAesCipher::SetKey(std::string_view password, uint32_t keyLength) {
    m_keyLength = keyLength;
    if (!MyCipherPair::IsValidKeyLength(keyLength)) {
        throw ErrorHandler(kBadCipherParameters, "Invalid key length " + std::to_string(keyLength) +
                                                     " bytes (16, 24 or 32 expected).");
    }
    if (password.empty()) {
        throw ErrorHandler(kEmptyPassword, "Empty password: no key can be made from it.");
    }
    if (password.size() > keyLength) {
        throw ErrorHandler(kPasswordTooLong, "Secret key's overtaking KeyLen size.");
    }
    for (uint32_t i = 0; i < keyLength; ++i) {
        m_key[i] = static_cast<unsigned char>(password[i % password.size()]);
    }
}

void MyAesCipher::RequireParameters(const MyFile& file) const {
    if (!MyCipherPair::IsValidKeyLength(m_keyLength) || m_mode < ECB || m_mode > OFB) {
        throw ErrorHandler(kBadCipherParameters, "Unable to process " + file.m_path +
                                                     " (no valid key or mode: key length " +
                                                     std::to_string(m_keyLength) + ", mode " +
                                                     std::to_string(m_mode) + ").");
    }
}

void MyAesCipher::Idle() const {
    if (m_stream != nullptr) {
        m_stream->Idle(60, 1);
    }
}

int32_t MyAesCipher::ReadHeader(MyFile& source) {
    RequireParameters(source);
    source.Seek(0, 0);
    std::array<unsigned char, MyFileHeader::kMainBlockSize> block;
    if (source.Read(block.data(), block.size()) < block.size()) {
        m_header.Clear();
        return kHeaderNotFound;
    }
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    pair.DecryptData(block.data(), block.data(), block.size());
    const auto main = m_header.Main();
    std::copy_n(block.begin(), main.size(), main.begin());
    const auto extension = m_header.Extension();

    if (m_header.HasMagic()) {
        std::array<unsigned char, MyFileHeader::kExtensionBlockSize> extensionBlock;
        if (source.Read(extensionBlock.data(), extensionBlock.size()) < extensionBlock.size()) {
            std::fill(extension.begin(), extension.end(), 0);
            return kHeaderCurrent;
        }
        pair.DecryptData(extensionBlock.data(), extensionBlock.data(), extensionBlock.size());
        std::copy_n(extensionBlock.begin(), extension.size(), extension.begin());
        return kHeaderCurrent;
    }
    if (m_header.HasObsoleteMagic()) {
        std::fill(extension.begin(), extension.end(), 0);
        m_header.SetFilterSize(m_header.DataSize());
        return kHeaderObsolete;
    }
    return kHeaderNotFound;
}

uint64_t MyAesCipher::Encrypt(MyFile& source, MyFile& destination, uint32_t descriptor,
                              uint32_t sizeValue) {
    RequireParameters(source);
    if (source.m_fullSize > UINT32_MAX) {
        throw ErrorHandler(kTooLarge,
                           "Unable to process " + source.m_path + " because its size exceeds 4GB.");
    }
    if (ReadHeader(source) != kHeaderNotFound) {
        throw ErrorHandler(kAlreadyEncrypted, "Already encrypted.");
    }
    m_header.FillHeader(source, m_stream);
    m_header.FillExtension(descriptor, sizeValue);

    destination.Seek(0, 0);
    MyCipherPair pair;
    pair.MakeEncryptor(m_key.data(), m_keyLength, m_mode);
    uint64_t total = MyFileHeader::WriteBlock(m_header.Main(), pair, destination);
    total += MyFileHeader::WriteBlock(m_header.Extension(), pair, destination);

    // The header's size and CRC-32 come from an earlier pass; the bytes that
    // are encrypted now must be the same ones, or the file could never be
    // decrypted again.
    CCrc32Dynamic crc;
    crc.Init();
    uint64_t encrypted = 0;
    const ChunkBuffer input;
    const ChunkBuffer output;
    source.Seek(0, 0);
    for (uint32_t n = source.Read(input.Data(), kChunkSize); n > 0;
         n = source.Read(input.Data(), kChunkSize)) {
        Idle();
        crc.Update(input.Data(), n);
        encrypted += n;
        if (n < kChunkSize && n % 16 != 0) {
            const uint32_t padded = static_cast<uint32_t>(RoundUp16(n));
            platform::FillRandom(input.Data() + n, padded - n);
            n = padded;
        }
        pair.EncryptData(input.Data(), output.Data(), n);
        destination.Write(output.Data(), n);
        total += n;
    }
    if (encrypted != m_header.DataSize() || crc.Final() != m_header.DataCrc()) {
        throw ErrorHandler(kSourceChanged,
                           source.m_path + " changed while it was being encrypted.");
    }
    destination.m_size = static_cast<uint32_t>(total);
    destination.m_fullSize = total;
    destination.m_crc = 0;
    return total;
}

uint32_t MyAesCipher::Decrypt(MyFile& source, MyFile& destination) {
    const int32_t format = ReadHeader(source);
    if (format == kHeaderNotFound) {
        throw ErrorHandler(kNotEncrypted, "Unable to decrypt " + source.m_path +
                                              " (Not Quillvane file or wrong password?)");
    }
    if (format == kHeaderObsolete) {
        throw ErrorHandler(kObsoleteFormat,
                           "Unable to decrypt " + source.m_path +
                               " (Encrypted with Rjindael (obsolete). Use Quillvane 1.2.x in "
                               "order to decryp it!)");
    }
    const auto storedName = m_header.StoredName();
    if (!storedName) {
        throw ErrorHandler(kDamagedHeader, "Unable to decrypt " + source.m_path +
                                               " (damaged header: the stored name has no end).");
    }
    if (!IsPlainFileName(*storedName)) {
        throw ErrorHandler(kDamagedHeader,
                           "Unable to decrypt " + source.m_path +
                               " (damaged header: the stored name is not a plain file name).");
    }
    const std::string name(*storedName);
    const uint32_t size = m_header.DataSize();
    const uint32_t dataCrc = m_header.DataCrc();

    // Only the header and the padded body are read; a shorter file is refused
    // before anything is written, and bytes after the body are ignored.
    const uint64_t expected = MyFileHeader::kHeaderBytes + RoundUp16(size);
    const auto truncated = [&](uint64_t actual) {
        return ErrorHandler(kCrcMismatch, "CRC32 mismatch: " + source.m_path + " is cut short (" +
                                              std::to_string(actual) + " bytes, " +
                                              std::to_string(expected) + " expected).");
    };
    const auto actual = static_cast<uint64_t>(source.Seek(0, 2));
    if (actual < expected) {
        throw truncated(actual);
    }

    CCrc32Dynamic crc;
    crc.Init();
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    const ChunkBuffer input;
    const ChunkBuffer output;
    uint64_t remaining = expected;
    uint32_t written = 0;
    uint32_t skip = MyFileHeader::kHeaderBytes;
    source.Seek(0, 0);
    while (remaining > 0) {
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
        const uint32_t n = source.Read(input.Data(), wanted);
        if (n < wanted) {
            throw truncated(expected - remaining + n);
        }
        remaining -= n;
        Idle();
        pair.DecryptData(input.Data(), output.Data(), n);
        const uint32_t useful = std::min(n - skip, size - written);
        crc.Update(output.Data() + skip, useful);
        destination.Write(output.Data() + skip, useful);
        written += useful;
        skip = 0;
    }
    if (crc.Final() != dataCrc) {
        throw ErrorHandler(kCrcMismatch, "CRC32 mismatch.");
    }
    destination.m_size = size;
    destination.m_fullSize = size;
    destination.m_crc = dataCrc;
    destination.m_name = name;
    destination.m_path = destination.m_directory + name;
    return size;
}
