/*
 * Implements the AES file cipher on top of MyCipherPair. SetKey builds the key from the password,
 * ReadHeader decrypts and classifies a file's header, and Encrypt and Decrypt stream the body in
 * chunks. Both streaming passes alternate two ChunkBuffers: cipher work on this thread overlaps a
 * ChunkWorker job that writes through a ChunkWriter, and both passes check a CRC-32 against the
 * header. Encrypt refuses files over 4 GiB and files that already carry a header. Decrypt refuses
 * missing, obsolete or damaged headers and short files, and updates the destination's size, CRC
 * and name only after the checksum matches.
 */
#include "MyAesCipher.h"

#include <algorithm>
#include <string>

#include "CCrc32Dynamic.h"
#include "ChunkBuffer.h"
#include "ChunkWorker.h"
#include "ChunkWriter.h"
#include "Enumerations.h"
#include "ErrorHandler.h"
#include "MyCipherPair.h"
#include "MyFile.h"
#include "MyStream.h"
#include "Platform.h"

namespace {

constexpr uint32_t kChunkSize = ChunkBuffer::kSize;

constexpr uint64_t RoundUp16(uint64_t n) {
    // For example, 0 stays 0, 1 becomes 16 and 33 becomes 48.
    return (n + 15) / 16 * 16;
}

// A stored name must name a file in the destination's own folder.
bool IsPlainFileName(std::string_view name) {
    // Example: "a.txt" passes, while "", ".." and "x/y" fail.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

MyAesCipher::~MyAesCipher() {
    platform::WipeMemory(m_key.data(), m_key.size());
}

void MyAesCipher::SetKey(std::string_view password, uint32_t keyLength) {
    // The length is stored before validation, so after a rejected length RequireParameters also
    // fails later.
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
    // The password repeats to fill the key: "abc" with length 16 gives abcabcabcabcabca. A
    // password longer than the key was rejected above, so no character is dropped.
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

void MyAesCipher::Idle(uint64_t done, uint64_t total) const {
    if (m_stream != nullptr) {
        m_stream->StepProgress(done, total);
        m_stream->Idle(60, 1);
    }
}

int32_t MyAesCipher::ReadHeader(MyFile& source) {
    RequireParameters(source);
    source.Seek(0, 0);
    std::array<unsigned char, MyFileHeader::kMainBlockSize> block;
    // A file shorter than the main block cannot hold a header, so it counts as not encrypted.
    if (source.Read(block.data(), block.size()) < block.size()) {
        m_header.Clear();
        return kHeaderNotFound;
    }
    MyCipherPair pair;
    // The header uses the same key and mode as the data, so a wrong password shows up as a missing
    // magic rather than as an error.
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
        // For an obsolete header the filter size is set to the data size.
        m_header.SetFilterSize(m_header.DataSize());
        return kHeaderObsolete;
    }
    return kHeaderNotFound;
}

uint64_t MyAesCipher::Encrypt(MyFile& source, MyFile& destination, uint32_t descriptor,
                              uint32_t sizeValue) {
    RequireParameters(source);
    // DataSize and the destination's m_size are 32-bit, hence the 4 GiB limit.
    if (source.m_fullSize > UINT32_MAX) {
        throw ErrorHandler(kTooLarge,
                           "Unable to process " + source.m_path + " because its size exceeds 4GB.");
    }
    // Any recognised header, current or obsolete, counts as already encrypted.
    if (ReadHeader(source) != kHeaderNotFound) {
        throw ErrorHandler(kAlreadyEncrypted, "Already encrypted.");
    }
    m_header.FillHeader(source, m_stream);
    m_header.FillExtension(descriptor, sizeValue);

    destination.Seek(0, 0);
    MyCipherPair pair;
    pair.MakeEncryptor(m_key.data(), m_keyLength, m_mode);
    // total starts as the byte count of the two header blocks, which is also where the body begins
    // in the destination.
    uint64_t total = MyFileHeader::WriteBlock(m_header.Main(), pair, destination);
    total += MyFileHeader::WriteBlock(m_header.Extension(), pair, destination);

    // The header's size and CRC-32 come from an earlier pass; the bytes that
    // are encrypted now must be the same ones, or the file could never be
    // decrypted again.
    //
    // Two buffers take turns: while this thread encrypts one chunk in place,
    // a helper thread writes the chunk encrypted before it from the other
    // buffer, then reads the next chunk into it and adds it to the check.
    CCrc32Dynamic crc;
    crc.Init();
    uint64_t encrypted = 0;
    const ChunkBuffer buffers[2];
    // Direct writing is requested only when the source spans more than one chunk; the same flag
    // goes to ChunkWorker.
    const bool manyChunks = source.m_fullSize > kChunkSize;
    ChunkWriter writer(destination, total, manyChunks);
    const auto readChunk = [&](unsigned char* into) {
        const uint32_t got = source.Read(into, kChunkSize);
        // The CRC covers the plain bytes as read, before padding and encryption, so it can be
        // compared with the header's DataCrc.
        crc.Update(into, got);
        return got;
    };
    uint32_t pending = 0;  // encrypted bytes in the other buffer, not yet written
    uint32_t next = 0;
    ChunkWorker worker(manyChunks);  // after everything its jobs use

    source.Seek(0, 0);
    int current = 0;
    // Only the first chunk is read here. Each later chunk is read by the job started in the
    // previous round, into the buffer that job has just written, and is handed back through next.
    for (uint32_t n = readChunk(buffers[0].Data()); n > 0; n = next) {
        Idle(encrypted, source.m_fullSize);
        unsigned char* const chunk = buffers[current].Data();
        unsigned char* const other = buffers[1 - current].Data();
        // pending and next are shared by reference; this thread reads next and changes pending
        // only after worker.Wait(). In the first round pending is 0, so the job only reads.
        worker.Start([&, other] {
            writer.Write(other, pending);
            next = readChunk(other);
        });
        encrypted += n;
        try {
            // Only the last, short chunk is padded: 100 bytes become 112, with 12 random bytes. A
            // full chunk of 4194304 bytes is already a multiple of 16.
            if (n < kChunkSize && n % 16 != 0) {
                const uint32_t padded = static_cast<uint32_t>(RoundUp16(n));
                platform::FillRandom(chunk + n, padded - n);
                n = padded;
            }
            pair.EncryptData(chunk, chunk, n);
        } catch (const ErrorHandler&) {
            worker.Wait();  // the earlier chunk's failure comes first
            throw;
        }
        worker.Wait();
        // total counts padded bytes, because those are what land in the destination.
        total += n;
        pending = n;
        current = 1 - current;
    }
    // The last encrypted chunk is still pending after the loop, because its write would have been
    // started in the next round.
    writer.Write(buffers[1 - current].Data(), pending);
    writer.Finish();
    // encrypted counts unpadded bytes, so size and CRC are both compared against the plain data
    // the header describes.
    if (encrypted != m_header.DataSize() || crc.Final() != m_header.DataCrc()) {
        throw ErrorHandler(kSourceChanged,
                           source.m_path + " changed while it was being encrypted.");
    }
    destination.m_size = static_cast<uint32_t>(total);
    destination.m_fullSize = total;
    // The destination's cached CRC is cleared rather than computed.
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
    // Seeking to the end yields the file's length; the position is reset to 0 before the first
    // read.
    const auto actual = static_cast<uint64_t>(source.Seek(0, 2));
    if (actual < expected) {
        throw truncated(actual);
    }

    // Two buffers take turns: while a helper thread writes the data of one
    // decrypted chunk, this thread adds it to the checksum and reads the next
    // chunk into the other buffer.
    CCrc32Dynamic crc;
    crc.Init();
    MyCipherPair pair;
    pair.MakeDecryptor(m_key.data(), m_keyLength, m_mode);
    const ChunkBuffer buffers[2];
    const bool manyChunks = expected > kChunkSize;
    ChunkWriter writer(destination, 0, manyChunks);
    uint64_t remaining = expected;
    const auto readChunk = [&](unsigned char* into) {
        // Reads stop at expected, so trailing bytes are never read and the last chunk may be
        // shorter than a full one.
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(remaining, kChunkSize));
        const uint32_t got = source.Read(into, wanted);
        if (got < wanted) {
            // A file that shrinks after the length check is still reported as cut short, with the
            // byte count actually reached.
            throw truncated(expected - remaining + got);
        }
        remaining -= got;
        return got;
    };
    ChunkWorker worker(manyChunks);  // after everything its jobs use

    uint32_t written = 0;
    // The header is decrypted along with the body because the cipher state runs on from it, but
    // its kHeaderBytes are skipped for writing and for the checksum.
    uint32_t skip = MyFileHeader::kHeaderBytes;
    source.Seek(0, 0);
    int current = 0;
    for (uint32_t n = readChunk(buffers[0].Data()); n > 0;) {
        Idle(written, size);
        unsigned char* const chunk = buffers[current].Data();
        pair.DecryptData(chunk, chunk, n);
        // useful drops the padding: with a size of 100 the body holds 112 bytes and only 100 are
        // written.
        const uint32_t useful = std::min(n - skip, size - written);
        const unsigned char* const data = chunk + skip;
        // data and useful are captured by value, and this buffer is not touched before Wait
        // because the next read goes into the other buffer.
        worker.Start([&, data, useful] { writer.Write(data, useful); });
        crc.Update(data, useful);
        written += useful;
        skip = 0;
        current = 1 - current;
        try {
            // This read overlaps the write of the chunk just decrypted.
            n = remaining > 0 ? readChunk(buffers[current].Data()) : 0;
        } catch (const ErrorHandler&) {
            worker.Wait();  // a failed write of this chunk comes first
            throw;
        }
        worker.Wait();
    }
    writer.Finish();
    // The check runs after Finish, so a mismatch is raised only once all data has been written.
    if (crc.Final() != dataCrc) {
        throw ErrorHandler(kCrcMismatch, "CRC32 mismatch.");
    }
    destination.m_size = size;
    destination.m_fullSize = size;
    destination.m_crc = dataCrc;
    destination.m_name = name;
    // The destination takes the stored name, so its path is rebuilt from its directory.
    destination.m_path = destination.m_directory + name;
    return size;
}
