/*
 * Encrypts a file into an encrypted header (a main block and an extension block) followed by its
 * data padded to 16-byte blocks, and decrypts such a file back, checking size and CRC-32 against
 * the header. Files of at most one chunk go through memory in one read and one write. Larger ones
 * are streamed chunk by chunk, with a ChunkWorker thread reading or writing one chunk while this
 * thread works on another. SetKey must run first. ClassifyHeader fills m_header, which
 * StoredNameOf, the decryption paths and DecryptsTo then read.
 */
#include "engine/format/MyAesCipher.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/Enumerations.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/base/SecureBytes.h"
#include "engine/chunks/ChunkBuffer.h"
#include "engine/chunks/ChunkRing.h"
#include "engine/chunks/ChunkWorker.h"
#include "engine/chunks/FlushBehind.h"
#include "engine/files/MyFile.h"
#include "engine/format/CCrc32Dynamic.h"
#include "engine/format/MyCipherPair.h"

namespace {

// Also the limit of the whole-file paths: a file of at most one chunk is handled in a single
// buffer.
constexpr uint32_t kChunkSize = ChunkBuffer::kSize;
// Chunks in turn on encryption: one read ahead, one being encrypted, two for
// the writer thread, so that a write or a flush never stalls the chain (with
// two, 1 GiB took a third longer; six did no better than four).
constexpr int kRingBuffers = 4;

// Pads n bytes to whole 16-byte blocks: 0 stays 0, 1 and 16 give 16, and 17 gives 32.
constexpr uint64_t RoundUp16(uint64_t n) {
    return (n + 15) / 16 * 16;
}

}  // namespace

// Builds the error without raising it; a non-empty note is appended after a space.
ErrorHandler MyAesCipher::AlreadyEncryptedError(const std::string& path, const std::string& note) {
    return ErrorHandler(kAlreadyEncrypted, "Unable to encrypt " + path + " (Already encrypted.)" +
                                               (note.empty() ? "" : " " + note));
}

MyAesCipher::~MyAesCipher() {
    platform::WipeMemory(m_key.data(), m_key.size());
}

void MyAesCipher::SetKey(std::string_view password, uint32_t keyLength) {
    // The length is stored before it is checked, so after a failed length check RequireParameters
    // refuses the object.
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
    // The key is the password repeated up to keyLength bytes: "abc" with 16 gives
    // "abcabcabcabcabca".
    for (uint32_t i = 0; i < keyLength; ++i) {
        m_key[i] = static_cast<unsigned char>(password[i % password.size()]);
    }
}

// Guards the file paths: the key length must be one MyCipherPair accepts and the mode must lie
// from ECB to OFB; the message names the file.
void MyAesCipher::RequireParameters(const MyFile& file) const {
    if (!MyCipherPair::IsValidKeyLength(m_keyLength) || m_mode < ECB || m_mode > OFB) {
        throw ErrorHandler(kBadCipherParameters, "Unable to process " + file.m_path +
                                                     " (no valid key or mode: key length " +
                                                     std::to_string(m_keyLength) + ", mode " +
                                                     std::to_string(m_mode) + ").");
    }
}

// Reports done of total, then calls Idle(60, 1), where a user break can be raised; with no stream
// it does nothing.
void MyAesCipher::Idle(uint64_t done, uint64_t total) const {
    if (m_stream != nullptr) {
        m_stream->StepProgress(done, total);
        m_stream->Idle(60, 1);
    }
}

// The position is left after the bytes read, or, for the obsolete format, right after its main
// block.
int32_t MyAesCipher::ReadHeader(MyFile& source) {
    RequireParameters(source);
    source.Seek(0, 0);
    std::array<unsigned char, MyFileHeader::kHeaderBytes> blocks;
    const uint32_t got = source.Read(blocks.data(), blocks.size());
    const int32_t format = ClassifyHeader(blocks.data(), got);
    if (format == kHeaderObsolete) {
        source.Seek(MyFileHeader::kMainBlockSize, 0);  // that format has no extension block
    }
    return format;
}

// Works on bytes already in memory, so FindHeader can try many settings on one read. Fewer bytes
// than a main block mean not found, with the header cleared.
int32_t MyAesCipher::ClassifyHeader(const unsigned char* bytes, uint64_t available) {
    if (available < MyFileHeader::kMainBlockSize) {
        m_header.Clear();
        return kHeaderNotFound;
    }
    std::array<unsigned char, MyFileHeader::kHeaderBytes> blocks;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(available, blocks.size()));
    std::copy_n(bytes, length, blocks.begin());
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    // Only the main block is decrypted first, since the magic in it decides whether the extension
    // is decrypted at all.
    pair.DecryptData(blocks.data(), blocks.data(), MyFileHeader::kMainBlockSize);
    const auto main = m_header.Main();
    std::copy_n(blocks.begin(), main.size(), main.begin());
    const auto extension = m_header.Extension();

    if (m_header.HasMagic()) {
        // A file holding a main block but not the whole extension still counts as current, with
        // the extension zeroed.
        if (length < blocks.size()) {
            std::fill(extension.begin(), extension.end(), 0);
            return kHeaderCurrent;
        }
        unsigned char* const extensionBlock = blocks.data() + MyFileHeader::kMainBlockSize;
        // Decrypted with the same pair after the main block, in the order Encrypt wrote the
        // blocks.
        pair.DecryptData(extensionBlock, extensionBlock, MyFileHeader::kExtensionBlockSize);
        std::copy_n(extensionBlock, extension.size(), extension.begin());
        return kHeaderCurrent;
    }
    // The obsolete format has no extension and no separate filter size, so the filter size is set
    // to the data size.
    if (m_header.HasObsoleteMagic()) {
        std::fill(extension.begin(), extension.end(), 0);
        m_header.SetFilterSize(m_header.DataSize());
        return kHeaderObsolete;
    }
    return kHeaderNotFound;
}

// A cheap test for FindHeader: it decrypts only the first 16 bytes, leaves m_header alone, and
// compares the magic as unsigned bytes.
bool MyAesCipher::FirstBlockHasMagic(const unsigned char* bytes, uint64_t available) const {
    if (available < MyFileHeader::kMainBlockSize) {
        return false;
    }
    std::array<unsigned char, 16> block;
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    pair.DecryptData(bytes, block.data(), block.size());
    const std::string_view magic = MyFileHeader::kMagic;
    return std::equal(magic.begin(), magic.end(), block.begin(),
                      [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// Returns false on every mismatch: header not current, sizes, bytes, CRC-32, or plain having more
// bytes. Only errors from ReadHeader or from reading raise.
bool MyAesCipher::DecryptsTo(MyFile& encrypted, MyFile& plain) {
    if (ReadHeader(encrypted) != kHeaderCurrent) {
        return false;
    }
    const uint32_t size = m_header.DataSize();
    const uint64_t expected = MyFileHeader::kHeaderBytes + RoundUp16(size);
    // The encrypted file may run past the header and padded body, since those extra bytes are
    // ignored, but plain must be exactly the stored size.
    if (encrypted.m_fullSize < expected || plain.m_fullSize != size) {
        return false;
    }
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    const auto bufferSize = static_cast<uint32_t>(std::min<uint64_t>(expected, kChunkSize));
    const ChunkBuffer decrypted(bufferSize);
    const ChunkBuffer compared(bufferSize);
    CCrc32Dynamic crc;
    crc.Init();
    encrypted.Seek(0, 0);
    plain.Seek(0, 0);
    uint32_t skip = MyFileHeader::kHeaderBytes;
    uint32_t done = 0;
    for (uint64_t remaining = expected; remaining > 0;) {
        Idle(done, size);
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
        if (encrypted.Read(decrypted.Data(), wanted) != wanted) {
            return false;
        }
        remaining -= wanted;
        pair.DecryptData(decrypted.Data(), decrypted.Data(), wanted);
        // Leaves out the header in the first chunk and the padding in the last. With size 100,
        // expected is 1088 + 112 = 1200, read as one chunk, so useful = min(1200 - 1088, 100) =
        // 100.
        const uint32_t useful = std::min(wanted - skip, size - done);
        if (plain.Read(compared.Data(), useful) != useful ||
            std::memcmp(decrypted.Data() + skip, compared.Data(), useful) != 0) {
            return false;
        }
        crc.Update(compared.Data(), useful);
        done += useful;
        skip = 0;
    }
    unsigned char more = 0;
    // Reading one more byte catches a plain file that grew after its size was taken.
    return crc.Final() == m_header.DataCrc() && plain.Read(&more, 1) == 0;
}

// descriptor and sizeValue only go into the extension block. Returns the bytes written: the header
// plus the data padded to 16.
uint64_t MyAesCipher::Encrypt(MyFile& source, MyFile& destination, uint32_t descriptor,
                              uint32_t sizeValue) {
    RequireParameters(source);
    // The header stores the data size in 32 bits, so a larger source is refused before anything is
    // written.
    if (source.m_fullSize > UINT32_MAX) {
        throw ErrorHandler(kTooLarge,
                           "Unable to process " + source.m_path + " because its size exceeds 4GB.");
    }
    if (source.m_fullSize <= kChunkSize) {
        return EncryptWhole(source, destination, descriptor, sizeValue);
    }
    // The source's own start is classified under this key; a source that already opens with the
    // magic is refused.
    if (ReadHeader(source) != kHeaderNotFound) {
        throw AlreadyEncryptedError(source.m_path);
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
    //
    // A helper thread reads the next chunk (and adds it to the check) while
    // this thread encrypts one in place; the ring's thread writes the chunks
    // encrypted before, and the file is flushed in steps meanwhile, so that
    // neither a write nor a flush holds up the cipher chain. Writes go through
    // the page cache: direct writes made 1 GiB slower here, with or without
    // the flushes in steps.
    CCrc32Dynamic crc;
    crc.Init();
    uint64_t encrypted = 0;
    // Given the output's final size: the header plus the padded data.
    FlushBehind flush(destination, true,
                      MyFileHeader::kHeaderBytes + RoundUp16(m_header.DataSize()));
    ChunkRing ring(destination, flush, kRingBuffers);
    // Each chunk is added to the check CRC-32 as it is read. Updates never overlap, since every
    // reader job is waited for before the next one starts.
    const auto readChunk = [&](unsigned char* into) {
        const uint32_t got = source.Read(into, kChunkSize);
        crc.Update(into, got);
        return got;
    };
    uint32_t next = 0;
    ChunkWorker reader(true);  // after everything its jobs use

    source.Seek(0, 0);
    unsigned char* chunk = ring.Take();
    // The first chunk is read here; each later one is read by the job started in the previous
    // round. Its count, in next, is read only after reader.Wait. A read of 0 bytes ends the loop.
    for (uint32_t n = readChunk(chunk); n > 0; n = next) {
        Idle(encrypted, source.m_fullSize);
        unsigned char* const following = ring.Take();
        // following is captured by value because it is rebound every round.
        reader.Start([&, following] { next = readChunk(following); });
        encrypted += n;
        try {
            // Only a short last chunk that is not a multiple of 16 is padded, with random bytes:
            // 1000 bytes become 1008, 8 of them random. A full chunk is already 262,144 blocks.
            if (n < kChunkSize && n % 16 != 0) {
                const uint32_t padded = static_cast<uint32_t>(RoundUp16(n));
                platform::FillRandom(chunk + n, padded - n);
                n = padded;
            }
            pair.EncryptData(chunk, chunk, n);
        } catch (const ErrorHandler&) {
            reader.Wait();  // its job uses the buffer that goes with the ring
            throw;
        }
        reader.Wait();
        ring.Write(chunk, n);
        total += n;
        chunk = following;
    }
    // The buffer taken for the final, empty read is handed back unwritten.
    ring.Return(chunk);
    ring.Finish();
    flush.Finish();
    // A count or CRC-32 differing from the header means the source changed between the two passes,
    // and the header already written no longer matches.
    if (encrypted != m_header.DataSize() || crc.Final() != m_header.DataCrc()) {
        throw ErrorHandler(kSourceChanged,
                           source.m_path + " changed while it was being encrypted.");
    }
    destination.m_size = static_cast<uint32_t>(total);
    destination.m_fullSize = total;
    destination.m_crc = 0;
    return total;
}

// Sources of at most one chunk are handled in memory. Every check happens before the single
// WriteAt at offset 0, so a refused source leaves nothing written.
uint64_t MyAesCipher::EncryptWhole(MyFile& source, MyFile& destination, uint32_t descriptor,
                                   uint32_t sizeValue) {
    // The header blocks, then the data padded to whole blocks, and room to
    // see a file that grew since it was opened.
    const auto size = static_cast<uint32_t>(source.m_fullSize);
    const auto padded = static_cast<uint32_t>(RoundUp16(size));
    const ChunkBuffer buffer(MyFileHeader::kHeaderBytes + padded + 16);
    unsigned char* const data = buffer.Data() + MyFileHeader::kHeaderBytes;
    source.Seek(0, 0);
    // Asks for one byte more than the recorded size: got is size + 1 when the file grew, and less
    // than size when it shrank.
    const uint32_t got = source.Read(data, size + 1, size);
    // The plaintext's start is classified under this key, so a file that already opens as an
    // encrypted file is refused.
    if (ClassifyHeader(data, got) != kHeaderNotFound) {
        throw AlreadyEncryptedError(source.m_path);
    }
    // The checksum "pass" over the data just read.
    if (got > 0 && m_stream != nullptr) {
        // One idle, matching the one FileCrc32 makes for a single non-empty chunk.
        m_stream->Idle(400, 1);
    }
    // Counts at most size bytes, so a grown file's extra byte is left out; the size check just
    // below refuses it anyway.
    m_header.FillHeader(source, checksum::Crc32(0, data, std::min(got, size)));
    if (got != size) {
        throw ErrorHandler(kSourceChanged,
                           source.m_path + " changed while it was being encrypted.");
    }
    m_header.FillExtension(descriptor, sizeValue);

    MyCipherPair pair;
    pair.MakeEncryptor(m_key.data(), m_keyLength, m_mode);
    uint32_t total = MyFileHeader::EncryptBlock(m_header.Main(), pair, buffer.Data());
    total += MyFileHeader::EncryptBlock(m_header.Extension(), pair, buffer.Data() + total);
    // An empty source writes the header alone: padded is 0 and no data is encrypted.
    if (size > 0) {
        Idle(0, size);
        platform::FillRandom(data + size, padded - size);
        pair.EncryptData(data, data, padded);
    }
    total += padded;
    destination.WriteAt(buffer.Data(), total, 0);
    destination.m_size = total;
    destination.m_fullSize = total;
    destination.m_crc = 0;
    return total;
}

// The stored name becomes the decrypted file's name, so an unterminated name, or one
// IsPlainFileName rejects, raises a damaged-header error.
std::string MyAesCipher::StoredNameOf(const MyFile& source) const {
    const auto storedName = m_header.StoredName();
    if (!storedName) {
        throw ErrorHandler(kDamagedHeader, "Unable to decrypt " + source.m_path +
                                               " (damaged header: the stored name has no end).");
    }
    if (!MyFileHeader::IsPlainFileName(*storedName)) {
        throw ErrorHandler(kDamagedHeader,
                           "Unable to decrypt " + source.m_path +
                               " (damaged header: the stored name is not a plain file name).");
    }
    return std::string(*storedName);
}

namespace {

// Builds the error without raising it, giving both sizes in bytes.
ErrorHandler CutShort(const MyFile& source, uint64_t actual, uint64_t expected) {
    return ErrorHandler(kCrcMismatch, "CRC32 mismatch: " + source.m_path + " is cut short (" +
                                          std::to_string(actual) + " bytes, " +
                                          std::to_string(expected) + " expected).");
}

void RequireDecryptable(int32_t format, const MyFile& source) {
    if (format == MyAesCipher::kHeaderNotFound) {
        throw ErrorHandler(kNotEncrypted, "Unable to decrypt " + source.m_path +
                                              " (Not Quillvane file or wrong password?)");
    }
    if (format == MyAesCipher::kHeaderObsolete) {
        throw ErrorHandler(kObsoleteFormat,
                           "Unable to decrypt " + source.m_path +
                               " (Encrypted with Rjindael (obsolete). Use Quillvane 1.2.x in "
                               "order to decryp it!)");
    }
}

}  // namespace

// Returns the data size. The destination's records take the stored size, CRC-32 and name.
uint32_t MyAesCipher::Decrypt(MyFile& source, MyFile& destination) {
    RequireParameters(source);
    // Only the header and the padded body are read; a shorter file is refused
    // before anything is written, and bytes after the body are ignored.
    const uint64_t fullSize = source.m_fullSize;
    if (fullSize <= kChunkSize) {
        return DecryptWhole(source, destination, fullSize);
    }
    RequireDecryptable(ReadHeader(source), source);
    const std::string name = StoredNameOf(source);
    const uint32_t size = m_header.DataSize();
    const uint32_t dataCrc = m_header.DataCrc();

    const uint64_t expected = MyFileHeader::kHeaderBytes + RoundUp16(size);
    // Seeking to the end gives the length now, which need not equal the recorded m_fullSize.
    const auto actual = static_cast<uint64_t>(source.Seek(0, 2));
    if (actual < expected) {
        throw CutShort(source, actual, expected);
    }

    // Two buffers take turns: while a helper thread writes the data of one
    // decrypted chunk, this thread adds it to the checksum and reads the next
    // chunk into the other buffer. The file is flushed in steps meanwhile.
    CCrc32Dynamic crc;
    crc.Init();
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    // buffers[current] is decrypted and written while the other buffer is read into.
    const ChunkBuffer buffers[2];
    FlushBehind flush(destination, true, size);
    uint64_t remaining = expected;
    // A short read means the file shrank after the length check, and raises CutShort with the
    // offset reached.
    const auto readChunk = [&](unsigned char* into) {
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
        const uint32_t got = source.Read(into, wanted);
        if (got < wanted) {
            throw CutShort(source, expected - remaining + got, expected);
        }
        remaining -= got;
        return got;
    };
    ChunkWorker worker(true);  // after everything its jobs use

    uint32_t written = 0;
    uint32_t skip = MyFileHeader::kHeaderBytes;
    source.Seek(0, 0);
    destination.Seek(0, 0);
    int current = 0;
    for (uint32_t n = readChunk(buffers[0].Data()); n > 0;) {
        Idle(written, size);
        unsigned char* const chunk = buffers[current].Data();
        pair.DecryptData(chunk, chunk, n);
        // For size 4,200,001, expected is 1088 + 4,200,016. The first 4,194,304 bytes give
        // 4,193,216 useful. The remaining 6,800 give min(6,800, 6,785) = 6,785, dropping 15
        // padding bytes.
        const uint32_t useful = std::min(n - skip, size - written);
        const unsigned char* const data = chunk + skip;
        // The write runs while this thread checksums the same bytes and reads the next chunk into
        // the other buffer.
        worker.Start([&, data, useful] {
            destination.Write(data, useful);
            flush.Written(useful);
        });
        crc.Update(data, useful);
        written += useful;
        skip = 0;
        current = 1 - current;
        try {
            // remaining reaches 0 with the chunk that holds the body's end, which ends the loop.
            n = remaining > 0 ? readChunk(buffers[current].Data()) : 0;
        } catch (const ErrorHandler&) {
            worker.Wait();  // a failed write of this chunk comes first
            throw;
        }
        // The write must finish before a later round reads into its buffer again.
        worker.Wait();
    }
    flush.Finish();
    // Checked only once every byte has been written and flushed.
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

// Sources of at most one chunk are handled in memory: one read, the checks, decryption in place
// and one WriteAt at offset 0.
uint32_t MyAesCipher::DecryptWhole(MyFile& source, MyFile& destination, uint64_t fullSize) {
    // The whole file in one read, with a byte more to see one that grew.
    const ChunkBuffer buffer(static_cast<uint32_t>(fullSize) + 16);
    source.Seek(0, 0);
    const uint32_t got = source.Read(buffer.Data(), static_cast<uint32_t>(fullSize) + 1,
                                     static_cast<uint32_t>(fullSize));
    RequireDecryptable(ClassifyHeader(buffer.Data(), got), source);
    const std::string name = StoredNameOf(source);
    const uint32_t size = m_header.DataSize();
    const uint64_t expected = MyFileHeader::kHeaderBytes + RoundUp16(size);
    // got may exceed expected; bytes past the padded body are neither decrypted nor written.
    if (got < expected) {
        throw CutShort(source, got, expected);
    }
    Idle(0, size);
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    // Decrypts from offset 0, header included, with a fresh decryptor, as one pair encrypted the
    // header and data together.
    pair.DecryptData(buffer.Data(), buffer.Data(), expected);
    const unsigned char* const data = buffer.Data() + MyFileHeader::kHeaderBytes;
    destination.WriteAt(data, size, 0);
    // The complete output is written, as the chunk loop leaves it, before a
    // mismatch is reported.
    if (checksum::Crc32(0, data, size) != m_header.DataCrc()) {
        throw ErrorHandler(kCrcMismatch, "CRC32 mismatch.");
    }
    destination.m_size = size;
    destination.m_fullSize = size;
    destination.m_crc = m_header.DataCrc();
    destination.m_name = name;
    destination.m_path = destination.m_directory + name;
    return size;
}
