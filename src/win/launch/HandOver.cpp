/*
 * Packs a StartRequest into a byte message and reads it back: a four-byte tag, one modality byte
 * (0xFF for none), a 32-bit path count, then each path as a 32-bit length and its bytes. Numbers
 * are little-endian, written by PutNumber and read by Reader::Number. Decode tells a message that
 * may still grow (Incomplete) from one that never can be valid (Invalid), and writes request only
 * when Complete.
 */
#include "win/launch/HandOver.h"

#include <cstdint>

namespace handover {

namespace {

constexpr char kTag[] = {'Q', 'V', 'L', '1'};
constexpr uint8_t kNoModality = 0xFF;

// Least significant byte first: 0x00000102 goes out as 02 01 00 00.
void PutNumber(QByteArray& bytes, uint32_t number) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((number >> shift) & 0xFF);
    }
}

// Reads the parts of a message in order; fails once the bytes run out.
class Reader {
  public:
    explicit Reader(const QByteArray& bytes) : m_bytes(bytes) {}

    bool Take(size_t count, const char*& start) {
        // No underflow: m_position never passes the size.
        if (static_cast<size_t>(m_bytes.size()) - m_position < count) {
            return false;
        }
        start = m_bytes.constData() + m_position;
        m_position += count;
        return true;
    }
    bool Number(uint32_t& number) {
        const char* start = nullptr;
        if (!Take(4, start)) {
            return false;
        }
        number = 0;
        // The reverse of PutNumber: 02 01 00 00 is read from start[3] down, giving 0x102.
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) | static_cast<uint8_t>(start[i]);
        }
        return true;
    }
    bool AtEnd() const { return m_position == static_cast<size_t>(m_bytes.size()); }

  private:
    // A reference: the Reader must not outlive the array it reads.
    const QByteArray& m_bytes;
    size_t m_position = 0;
};

}  // namespace

QByteArray Encode(const StartRequest& request) {
    QByteArray bytes(kTag, sizeof kTag);
    bytes +=
        static_cast<char>(request.modality ? static_cast<uint8_t>(*request.modality) : kNoModality);
    PutNumber(bytes, static_cast<uint32_t>(request.paths.size()));
    for (const std::string& path : request.paths) {
        PutNumber(bytes, static_cast<uint32_t>(path.size()));
        bytes.append(path.data(), static_cast<qsizetype>(path.size()));
    }
    return bytes;
}

Parse Decode(const QByteArray& bytes, StartRequest& request) {
    Reader reader(bytes);
    const char* part = nullptr;
    if (!reader.Take(sizeof kTag, part)) {
        // Under four bytes: a beginning of the tag may still complete, anything else never will.
        return QByteArray(kTag, sizeof kTag).startsWith(bytes) ? Parse::Incomplete : Parse::Invalid;
    }
    if (QByteArray(part, sizeof kTag) != QByteArray(kTag, sizeof kTag)) {
        return Parse::Invalid;
    }
    uint32_t count = 0;
    if (!reader.Take(1, part) || !reader.Number(count)) {
        return Parse::Incomplete;
    }
    const uint8_t modality = static_cast<uint8_t>(*part);
    // The same modalities 0 to 2 the command line chooses; the count is bounded before any path is
    // read.
    if ((modality > 2 && modality != kNoModality) || count > kMaxPaths) {
        return Parse::Invalid;
    }
    StartRequest read;
    if (modality != kNoModality) {
        read.modality = modality;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!reader.Number(length)) {
            return Parse::Incomplete;
        }
        // Checked before the path is built, so path.front() below never sees an empty string.
        if (length == 0 || length > kMaxPathBytes) {
            return Parse::Invalid;
        }
        if (!reader.Take(length, part)) {
            return Parse::Incomplete;
        }
        std::string path(part, length);
        // Only absolute paths with no NUL byte pass.
        if (path.find('\0') != std::string::npos || path.front() != '/') {
            return Parse::Invalid;
        }
        read.paths.push_back(std::move(path));
    }
    // Bytes past the last path make the message invalid.
    if (!reader.AtEnd()) {
        return Parse::Invalid;
    }
    request = std::move(read);
    return Parse::Complete;
}

}  // namespace handover
