/*
 * Encrypts with AES-CBC on the x86 AES instructions. The constructor expands the key into round
 * keys and copies the IV as the first chaining value; each Process call runs its blocks through
 * EncryptChain, which stores the last ciphertext block back into the chain so the next call
 * continues it. On other processors the class builds as a stub whose Available returns false, and
 * the destructor wipes keys and chain in both builds.
 */
#include "AesCbcEncryptor.h"

#include <cstring>

#include "Platform.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace {

// Enables the AES instructions for these functions only, so Available must be checked before any
// of them runs.
#define QV_AES_TARGET __attribute__((target("aes,sse2")))

constexpr uint8_t kRoundConstants[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

// The S-box applied to each byte of a word, by the key-assist instruction.
QV_AES_TARGET uint32_t SubWord(uint32_t word) {
    // The instruction applies the S-box to words 1 and 3 of its input, so word goes in position 1
    // and the result is read from position 0; a round constant of 0 adds nothing.
    const __m128i assisted =
        _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(word), 0), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(assisted));
}

uint32_t RotWord(uint32_t word) {
    return word >> 8 | word << 24;  // bytes a0 a1 a2 a3 become a1 a2 a3 a0
}

// FIPS-197 key expansion into rounds + 1 round keys, word by word; a word
// holds its four bytes in memory order (little-endian).
QV_AES_TARGET void ExpandKey(const unsigned char* key, uint32_t keyLength, int rounds,
                             unsigned char* roundKeys) {
    // Keys of 16, 24 or 32 bytes give 4, 6 or 8 key words and, with rounds of keyWords plus 6, 44,
    // 52 or 60 words in all, which is why words holds 60.
    const uint32_t keyWords = keyLength / 4;
    const uint32_t totalWords = 4 * static_cast<uint32_t>(rounds + 1);
    uint32_t words[60];
    std::memcpy(words, key, keyLength);
    for (uint32_t i = keyWords; i < totalWords; ++i) {
        uint32_t temp = words[i - 1];
        // Every keyWords-th word takes the rotation, S-box and round constant; for a 16-byte key
        // word 4 uses index 0 and word 40 uses index 9, the last.
        if (i % keyWords == 0) {
            temp = SubWord(RotWord(temp)) ^ kRoundConstants[i / keyWords - 1];
        } else if (keyWords > 6 && i % keyWords == 4) {
            temp = SubWord(temp);
        }
        words[i] = words[i - keyWords] ^ temp;
    }
    std::memcpy(roundKeys, words, totalWords * 4);
    // Wipes only the local schedule; the round keys remain in roundKeys.
    platform::WipeMemory(words, sizeof words);
}

// One template per round count, so that every round key stays in a register.
template <int Rounds>
QV_AES_TARGET void EncryptChain(const unsigned char* roundKeys, unsigned char* chain,
                                const unsigned char* input, unsigned char* output, size_t length) {
    // Loaded once before the block loop; _mm_load_si128 needs roundKeys and chain 16-byte aligned,
    // which the alignas members give.
    __m128i keys[Rounds + 1];
    for (int i = 0; i <= Rounds; ++i) {
        keys[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(roundKeys) + i);
    }
    __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(chain));
    // Each block needs the previous ciphertext, so blocks run one after another; with length 0 the
    // loop is skipped and the chain is stored back unchanged.
    for (size_t offset = 0; offset < length; offset += 16) {
        // Each block is read before its output is written, so output may be the same buffer as
        // input, and unaligned loads let either start anywhere.
        const __m128i plain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + offset));
        block = _mm_xor_si128(_mm_xor_si128(plain, block), keys[0]);
        for (int i = 1; i < Rounds; ++i) {
            block = _mm_aesenc_si128(block, keys[i]);
        }
        block = _mm_aesenclast_si128(block, keys[Rounds]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + offset), block);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(chain), block);
}

}  // namespace

bool AesCbcEncryptor::Available() {
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
}

AesCbcEncryptor::AesCbcEncryptor(const unsigned char* key, uint32_t keyLength,
                                 const unsigned char* iv)
    : m_rounds(static_cast<int>(keyLength / 4 + 6)) {
    ExpandKey(key, keyLength, m_rounds, m_roundKeys);
    std::memcpy(m_chain, iv, sizeof m_chain);
}

void AesCbcEncryptor::Process(const unsigned char* input, unsigned char* output, size_t length) {
    switch (m_rounds) {
        case 10:
            EncryptChain<10>(m_roundKeys, m_chain, input, output, length);
            break;
        case 12:
            EncryptChain<12>(m_roundKeys, m_chain, input, output, length);
            break;
        default:
            // Under the constructor's precondition only 32-byte keys reach this branch.
            EncryptChain<14>(m_roundKeys, m_chain, input, output, length);
            break;
    }
}

#else

bool AesCbcEncryptor::Available() {
    return false;
}

// Zeroed so the destructor wipes defined bytes; this Process writes nothing to output.
AesCbcEncryptor::AesCbcEncryptor(const unsigned char*, uint32_t, const unsigned char*)
    : m_roundKeys{}, m_chain{}, m_rounds(0) {}

void AesCbcEncryptor::Process(const unsigned char*, unsigned char*, size_t) {}

#endif

AesCbcEncryptor::~AesCbcEncryptor() {
    platform::WipeMemory(m_roundKeys, sizeof m_roundKeys);
    platform::WipeMemory(m_chain, sizeof m_chain);
}
