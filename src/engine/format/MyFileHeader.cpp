/*
 * Builds and inspects the plain header records that lead every encrypted file. Writers call
 * FillHeader, then FillExtension, which reads the data size FillHeader stored. They then pass
 * Main() and Extension() to WriteBlock, in that order, through one encryptor, since the pair
 * continues one stream. Each record is padded with random filler to 1056 and 32 bytes. Readers
 * decrypt into m_record and test HasMagic, ExtensionConsistent and StoredName. Integers go through
 * Load32 and Store32 in little-endian order.
 */
#include "engine/format/MyFileHeader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "engine/base/ErrorHandler.h"
#include "engine/base/SecureBytes.h"
#include "engine/files/MyFile.h"
#include "engine/format/CCrc32Dynamic.h"
#include "engine/format/MyCipherPair.h"

namespace {

// 2038-01-19 00:00:00 UTC, from which on the format records -1.
constexpr std::time_t kLastRecordableTime = 2147472000;

}  // namespace

// Times at or past the cutoff, or below the int32 range, map to -1. For example, 1000 gives 1000,
// and 2147472000 gives -1.
int32_t MyFileHeader::EncryptTimeField(std::time_t now) {
    if (now >= kLastRecordableTime || now < std::numeric_limits<int32_t>::min()) {
        return -1;
    }
    return static_cast<int32_t>(now);
}

void MyFileHeader::RequireStorableName(const MyFile& source) {
    // A limit of 1023 bytes puts the name's NUL at offset 24 + 1023 = 1047, the main record's last
    // byte.
    if (source.m_name.size() > kMaxNameLength) {
        throw ErrorHandler(kNameTooLong, "Unable to encrypt " + source.m_path + " (its name has " +
                                             std::to_string(source.m_name.size()) +
                                             " bytes, at most 1023 fit in the header).");
    }
}

void MyFileHeader::FillHeader(MyFile& source, MyStream* stream) {
    RequireStorableName(source);
    // The checksum pass reads through the descriptor, so any open mode works.
    source.Seek(0, 0);
    source.m_crc = CCrc32Dynamic().FileCrc32(source.Descriptor(), stream);
    source.Seek(0, 0);
    FillMain(source, source.m_crc);
}

void MyFileHeader::FillHeader(MyFile& source, uint32_t dataCrc) {
    RequireStorableName(source);
    source.m_crc = dataCrc;
    FillMain(source, dataCrc);
}

void MyFileHeader::FillMain(const MyFile& source, uint32_t dataCrc) {
    const auto main = Main();
    // The filler goes in first and the fields are written over it, so unused bytes after the
    // name's NUL are random, not zero.
    platform::FillRandom(main.data(), main.size());
    std::memcpy(main.data(), kMagic.data(), kMagic.size());
    SetDataSize(source.m_size);
    Store32(16, dataCrc);
    // The -1 marker is stored as 0xFFFFFFFF.
    Store32(20, static_cast<uint32_t>(EncryptTimeField(std::time(nullptr))));
    std::memcpy(main.data() + kNameOffset, source.m_name.data(), source.m_name.size());
    main[kNameOffset + source.m_name.size()] = 0;
}

void MyFileHeader::FillExtension(uint32_t descriptor, uint32_t sizeValue) {
    const auto extension = Extension();
    platform::FillRandom(extension.data(), extension.size());
    Store32(kMainSize, descriptor);
    // With no compression, the filter size equals the data size, which is what ExtensionConsistent
    // expects.
    SetFilterSize(descriptor != 0 ? sizeValue : DataSize());
}

uint32_t MyFileHeader::WriteBlock(std::span<const unsigned char> record, MyCipherPair& pair,
                                  MyFile& destination) {
    // Sized for the largest record: PaddedLength(1048) = 1056, which also covers the 32-byte
    // extension block.
    std::array<unsigned char, PaddedLength(kMainSize)> block;
    const uint32_t length = EncryptBlock(record, pair, block.data());
    destination.Write(block.data(), length);
    return length;
}

uint32_t MyFileHeader::EncryptBlock(std::span<const unsigned char> record, MyCipherPair& pair,
                                    unsigned char* block) {
    // PaddedLength(24) = 32 and PaddedLength(1048) = 1056. A record that is already a multiple of
    // 16 still gets a whole extra block, so there is always at least 1 byte of filler.
    const auto length = PaddedLength(static_cast<uint32_t>(record.size()));
    std::copy(record.begin(), record.end(), block);
    platform::FillRandom(block + record.size(), length - record.size());
    pair.EncryptData(block, block, length);
    return length;
}

bool MyFileHeader::HasMagic() const {
    return std::memcmp(m_record.data(), kMagic.data(), kMagic.size()) == 0;
}

bool MyFileHeader::HasObsoleteMagic() const {
    return std::memcmp(m_record.data(), kObsoleteMagic.data(), kObsoleteMagic.size()) == 0;
}

bool MyFileHeader::IsPlainFileName(std::string_view name) {
    // Rejecting empty names, "." and ".." and any '/' keeps the name from pointing outside the
    // folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool MyFileHeader::ExtensionConsistent() const {
    const uint32_t descriptor = CompressionDescriptor();
    // The high 16 bits give the engine and the low 16 the level. For example, 0x00020009 is engine
    // 2, level 9, which is accepted; engine 3 fails.
    const uint32_t engine = descriptor >> 16;
    const uint32_t level = descriptor & 0xFFFF;
    if (descriptor == 0) {
        return FilterSize() == DataSize();
    }
    return (engine == 1 || engine == 2) && level <= 9;
}

std::optional<std::string_view> MyFileHeader::StoredName() const {
    const auto* field = reinterpret_cast<const char*>(m_record.data() + kNameOffset);
    // The search stops at the end of the main record (1024 bytes at most) and never reaches the
    // extension.
    const auto* end = static_cast<const char*>(std::memchr(field, 0, kMainSize - kNameOffset));
    if (end == nullptr) {
        return std::nullopt;
    }
    return std::string_view(field, static_cast<size_t>(end - field));
}

uint32_t MyFileHeader::Load32(uint32_t offset) const {
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    return static_cast<uint32_t>(m_record[offset]) |
           static_cast<uint32_t>(m_record[offset + 1]) << 8 |
           static_cast<uint32_t>(m_record[offset + 2]) << 16 |
           static_cast<uint32_t>(m_record[offset + 3]) << 24;
}

void MyFileHeader::Store32(uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        m_record[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}
