/*
 * Supports the cipher tests with a scratch folder removed on destruction, whole-file reads and
 * writes, seeded random data, and little-endian and CRC helpers. EncryptFile and DecryptFile each
 * build one MyAesCipher between a read MyFile and a write MyFile, so every call sets the key
 * afresh from a Key. PlainFile lays out the 1088-byte header and the padded body by hand, and
 * EncryptPlain encrypts that stream with a MyCipherPair, so tests can craft files for the cipher
 * to read or refuse. RecordingStream logs file positions at each Idle call, FileSizeLimit caps
 * file growth for one scope, and Openssl runs the command-line tool to cross-check results.
 */
#pragma once

// Helpers of the cipher tests: a scratch folder, whole-file I/O, a stream that
// records Idle calls, encrypted files assembled by hand, and openssl.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/base/Enumerations.h"
#include "engine/base/ErrorHandler.h"
#include "engine/base/MyStream.h"
#include "engine/files/MyFile.h"
#include "engine/format/MyAesCipher.h"
#include "engine/format/MyCipherPair.h"

namespace cipher_test {

using Bytes = std::vector<unsigned char>;

// Equals 4 * 1024 * 1024 bytes.
constexpr uint32_t kMiB4 = 4194304;

class ScratchDir {
  public:
    // mkdtemp rewrites the six trailing X characters in place, so the string's own buffer is
    // passed and holds the created folder name afterwards.
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qv-cipher-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        // The trailing slash lets Path just append a file name, so Path("a.bin") gives the folder
        // followed by a.bin.
        m_dir = pattern + "/";
    }
    // Removes the folder with everything the test left in it; copying is deleted so that two
    // objects never remove the same folder.
    ~ScratchDir() { std::filesystem::remove_all(m_dir); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return m_dir + name; }
    const std::string& Dir() const { return m_dir; }

  private:
    std::string m_dir;
};

// The same seed gives the same bytes on every run, so a failure can be reproduced; each 32-bit
// generator output is cut down to its low byte.
inline Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes data(size);
    for (auto& byte : data) {
        byte = static_cast<unsigned char>(generator());
    }
    return data;
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    // Truncates any existing file, so the file afterwards holds exactly data.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file; if the file cannot be opened the stream is already failed and the
    // result is empty.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts from zlib's initial CRC value and covers only the first length bytes, so a test can take
// the CRC of a prefix; length must not exceed data.size().
inline uint32_t ZlibCrc(const Bytes& data, size_t length) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(length)));
}

// Little-endian read: bytes 01 02 03 04 at offset give 0x04030201. The caller keeps offset + 4
// within data.
inline uint32_t Le32(const Bytes& data, size_t offset) {
    return static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
           static_cast<uint32_t>(data[offset + 2]) << 16 |
           static_cast<uint32_t>(data[offset + 3]) << 24;
}

// Inverse of Le32, low byte first: 0x04030201 is written as 01 02 03 04; data must already hold
// offset + 4 bytes.
inline void PutLe32(Bytes& data, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        data[offset + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Records every Idle call with the positions of the files it watches, and
// lets a test act on an Idle call. Any Message is recorded too: the cipher
// core must print nothing.
class RecordingStream : public MyStream {
  public:
    struct IdleCall {
        int hint;
        int64_t sourcePosition;
        int64_t destinationPosition;
    };

    void Message(const std::string& text, int, bool) override { messages.push_back(text); }
    // Never asks for a cancel, so every run goes to its end unless onIdle throws.
    bool IsBreak() override { return false; }
    void Progress(uint32_t, int32_t, int) override {}
    // Checks the flag, then records both positions by seeking 0 from the current position, which
    // leaves each file where it was; a file not set is logged as -1. onIdle runs after the record,
    // so whatever it does to the files is seen only at later calls.
    void Idle(int hint, int flag) override {
        EXPECT_EQ(flag, 1);
        calls.push_back(
            {hint, source ? source->Seek(0, 1) : -1, destination ? destination->Seek(0, 1) : -1});
        if (onIdle) {
            onIdle(hint);
        }
    }

    // Keeps the calls with the given hint in the order they happened; DestinationPositions below
    // does the same for the other file.
    std::vector<int64_t> SourcePositions(int hint) const {
        std::vector<int64_t> positions;
        for (const auto& call : calls) {
            if (call.hint == hint) {
                positions.push_back(call.sourcePosition);
            }
        }
        return positions;
    }
    std::vector<int64_t> DestinationPositions(int hint) const {
        std::vector<int64_t> positions;
        for (const auto& call : calls) {
            if (call.hint == hint) {
                positions.push_back(call.destinationPosition);
            }
        }
        return positions;
    }

    // Not owned; a test points these at the MyFile objects it hands to the cipher, and a null
    // pointer records -1.
    MyFile* source = nullptr;
    MyFile* destination = nullptr;
    // Called with the hint at the end of every Idle call when set.
    std::function<void(int)> onIdle;
    std::vector<IdleCall> calls;
    std::vector<std::string> messages;
};

// Files may grow only to limit bytes; a write beyond fails with EFBIG instead
// of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // Saves the current limit and the SIGXFSZ handler, then lowers only the soft limit and keeps
    // the hard one, so the destructor is allowed to raise it back.
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, m_saved.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Puts back the saved limit and the saved handler when the test's scope ends.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_saved{};
    sighandler_t m_handler;
};

// Defaults used by every helper here: a six-character password giving a 16-byte key, in CBC mode.
struct Key {
    std::string password = "secret";
    uint32_t keyLength = 16;
    int32_t mode = CBC;
};

// The key the format makes from a password: its bytes repeated.
inline Bytes RepeatedKey(const std::string& password, uint32_t keyLength) {
    // Byte i takes password[i % size]: with secret and 16 bytes the key is secretsecretsecr. The
    // password must not be empty, since the modulus would be zero.
    Bytes key(keyLength);
    for (uint32_t i = 0; i < keyLength; ++i) {
        key[i] = static_cast<unsigned char>(password[i % password.size()]);
    }
    return key;
}

// Lowercase hex, high nibble first: byte 0xA5 gives a5, so a 16-byte key gives the 32 digits that
// Openssl passes to -K.
inline std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

inline uint64_t EncryptFile(const std::string& source, const std::string& destination,
                            const Key& key = {}, MyStream* stream = nullptr,
                            uint32_t descriptor = 0, uint32_t sizeValue = 0) {
    // Both files are opened before the cipher is built and closed on return, after Encrypt;
    // descriptor and sizeValue go through unchanged and Encrypt's result is returned.
    MyFile in(source, OpenMode::Read);
    MyFile out(destination, OpenMode::Write);
    MyAesCipher cipher(key.mode, stream);
    cipher.SetKey(key.password, key.keyLength);
    return cipher.Encrypt(in, out, descriptor, sizeValue);
}

inline uint32_t DecryptFile(const std::string& source, const std::string& destination,
                            const Key& key = {}, MyStream* stream = nullptr) {
    // Mirror of EncryptFile; an ErrorHandler thrown by Decrypt leaves this function, so a test can
    // wrap the call in CodeOf.
    MyFile in(source, OpenMode::Read);
    MyFile out(destination, OpenMode::Write);
    MyAesCipher cipher(key.mode, stream);
    cipher.SetKey(key.password, key.keyLength);
    return cipher.Decrypt(in, out);
}

// Runs f and returns the code of the ErrorHandler it raises; 0 when none.
template <class F>
int32_t CodeOf(F&& f, std::string* message = nullptr) {
    // Only ErrorHandler is caught, so any other exception still fails the test; a thrown code of 0
    // cannot be told apart from no throw.
    try {
        f();
    } catch (const ErrorHandler& e) {
        if (message != nullptr) {
            *message = e.m_message;
        }
        return e.m_code;
    }
    return 0;
}

// The plain content of an encrypted file, laid out field by field.
struct PlainFile {
    // Nine bytes: the two-argument constructor keeps the terminating zero as part of the string.
    std::string magic{"Quillvan\0", 9};
    uint32_t dataSize = 0;
    uint32_t dataCrc = 0;
    uint32_t time = 0;
    std::string name = "plain.txt";
    bool terminateName = true;
    uint32_t descriptor = 0;
    uint32_t filterSize = 0;
    Bytes body;  // data and padding, as it goes after byte 1088

    // A consistent file for data: size, CRC, filter size and padded body.
    static PlainFile For(const Bytes& data) {
        PlainFile plain;
        // Size, CRC and filter size all describe the unpadded data; only the body carries padding.
        plain.dataSize = static_cast<uint32_t>(data.size());
        plain.dataCrc = ZlibCrc(data, data.size());
        plain.filterSize = plain.dataSize;
        plain.body = data;
        // Rounds up to a multiple of 16 with zero bytes: 20 bytes of data give a 32-byte body, 16
        // stay 16 and 0 stay 0.
        plain.body.resize((data.size() + 15) / 16 * 16, 0);
        return plain;
    }

    // Header fields, all little-endian: magic at 0, data size at 12, CRC at 16, time at 20, name
    // from 24, descriptor at 1056 and filter size at 1060; every other header byte stays zero, and
    // the body follows at 1088.
    Bytes Assemble() const {
        Bytes bytes(1088, 0);
        std::copy(magic.begin(), magic.end(), bytes.begin());
        PutLe32(bytes, 12, dataSize);
        PutLe32(bytes, 16, dataCrc);
        PutLe32(bytes, 20, time);
        std::copy(name.begin(), name.end(), bytes.begin() + 24);
        // Fills from the end of the name up to offset 1048 with N, so no zero byte ends the name
        // inside that field.
        if (!terminateName) {
            std::fill(bytes.begin() + 24 + static_cast<long>(name.size()), bytes.begin() + 1048,
                      'N');
        }
        PutLe32(bytes, 1056, descriptor);
        PutLe32(bytes, 1060, filterSize);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    }
};

// Encrypts a plain stream as one transformation, as the format requires.
inline Bytes EncryptPlain(const Bytes& plain, const Key& key = {}) {
    const Bytes raw = RepeatedKey(key.password, key.keyLength);
    MyCipherPair pair;
    // One EncryptData over the whole buffer keeps the mode's chaining running across every block;
    // out has the same size as plain.
    pair.MakeEncryptor(raw.data(), key.keyLength, key.mode);
    Bytes out(plain.size());
    pair.EncryptData(plain.data(), out.data(), plain.size());
    return out;
}

// Indexed by mode value, so ECB, CBC, CFB and OFB must be 0 to 3 in that order, and mode must lie
// in that range.
inline const char* ModeWord(int32_t mode) {
    static const char* const words[] = {"ecb", "cbc", "cfb", "ofb"};
    return words[mode];
}

// openssl enc without padding; ECB takes no IV. Returns the exit status.
inline int Openssl(bool encrypt, int keyBits, int32_t mode, const std::string& keyHex,
                   const std::string& in, const std::string& out) {
    // With 128 bits and CBC this builds -aes-128-cbc; -nopad makes openssl neither add nor strip
    // padding, matching bodies already padded to 16 bytes.
    std::string command = std::string("openssl enc ") + (encrypt ? "-e" : "-d") + " -aes-" +
                          std::to_string(keyBits) + "-" + ModeWord(mode) + " -nopad -K " + keyHex;
    if (mode != ECB) {
        // The IV is the first 32 hex digits, that is the first 16 bytes of the key.
        command += " -iv " + keyHex.substr(0, 32);
    }
    // The paths are wrapped in single quotes, so they must not contain one; the result is the raw
    // status from std::system, 0 when openssl succeeds.
    command += " -in '" + in + "' -out '" + out + "'";
    return std::system(command.c_str());
}

}  // namespace cipher_test
