#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string_view>

class MyCipherPair;
class MyFile;
class MyStream;

// The plain records at the start of every encrypted file: the 1048-byte main
// record (magic, data size, CRC-32, time, name) and the 24-byte extension
// record (compression descriptor, filter size). Integers are little-endian.
class MyFileHeader {
  public:
    static constexpr uint32_t kMainSize = 1048;
    static constexpr uint32_t kExtensionSize = 24;
    static constexpr uint32_t kMainBlockSize = 1056;
    static constexpr uint32_t kExtensionBlockSize = 32;
    static constexpr uint32_t kHeaderBytes = kMainBlockSize + kExtensionBlockSize;  // 1088
    static constexpr uint32_t kNameOffset = 24;
    static constexpr uint32_t kMaxNameLength = kMainSize - kNameOffset - 1;  // 1023, NUL after
    static constexpr std::string_view kMagic{"Quillvan\0", 9};
    static constexpr std::string_view kObsoleteMagic{"Rijndael\0", 9};

    // Block length of a record of n bytes: always 1 to 16 bytes longer.
    static constexpr uint32_t PaddedLength(uint32_t n) { return (n / 16 + 1) * 16; }
    // The encryptTime field for a moment: -1 from 2038-01-19 00:00:00 UTC on.
    static int32_t EncryptTimeField(std::time_t now);

    // Fills the main record for source: filler, magic, source.m_size, the
    // CRC-32 of a full pass over the file (stream->Idle(400, 1) per 4 MiB,
    // result also stored in source.m_crc, position back at 0), the time and
    // source.m_name. Raises kNameTooLong (-29) before reading anything when
    // the name has more than 1023 bytes.
    void FillHeader(MyFile& source, MyStream* stream);
    // The same for a source whose data the caller read whole and checksummed:
    // dataCrc is stored, in source.m_crc too, and the file is not read.
    void FillHeader(MyFile& source, uint32_t dataCrc);
    // Fills the extension record: filler, descriptor, and sizeValue as filter
    // size when descriptor is non-zero, else the main record's data size.
    void FillExtension(uint32_t descriptor, uint32_t sizeValue);
    // Copies record into a block of PaddedLength(record.size()) bytes, fills
    // the rest with filler, encrypts it with pair and writes it to
    // destination. Returns the block length. REQUIRES: record has at most
    // kMainSize bytes; pair's encryptor is built.
    static uint32_t WriteBlock(std::span<const unsigned char> record, MyCipherPair& pair,
                               MyFile& destination);
    // The same into memory: block receives PaddedLength(record.size()) bytes.
    static uint32_t EncryptBlock(std::span<const unsigned char> record, MyCipherPair& pair,
                                 unsigned char* block);

    std::span<unsigned char, kMainSize> Main() { return std::span(m_record).first<kMainSize>(); }
    std::span<unsigned char, kExtensionSize> Extension() {
        return std::span(m_record).last<kExtensionSize>();
    }
    void Clear() { m_record.fill(0); }

    bool HasMagic() const;
    bool HasObsoleteMagic() const;
    // Whether the extension record says what a writer of this format writes:
    // no compression with the data size as filter size, or gzip or bzip2 at a
    // level up to 9. Under a wrong key or mode it is noise, which says so
    // but for about one time in 200 million.
    bool ExtensionConsistent() const;
    uint32_t DataSize() const { return Load32(12); }
    uint32_t DataCrc() const { return Load32(16); }
    int32_t EncryptTime() const { return static_cast<int32_t>(Load32(20)); }
    uint32_t CompressionDescriptor() const { return Load32(kMainSize); }
    uint32_t FilterSize() const { return Load32(kMainSize + 4); }
    // The name up to the first NUL of the name field; nothing when the field
    // holds no NUL (a damaged record).
    std::optional<std::string_view> StoredName() const;
    // Whether a stored name names a file in the encrypted file's own folder.
    static bool IsPlainFileName(std::string_view name);

    void SetDataSize(uint32_t value) { Store32(12, value); }
    void SetFilterSize(uint32_t value) { Store32(kMainSize + 4, value); }

  private:
    // Raises kNameTooLong for a name the record cannot hold.
    static void RequireStorableName(const MyFile& source);
    // Everything of FillHeader but the checksum.
    void FillMain(const MyFile& source, uint32_t dataCrc);
    uint32_t Load32(uint32_t offset) const;
    void Store32(uint32_t offset, uint32_t value);

    std::array<unsigned char, kMainSize + kExtensionSize> m_record{};
};
