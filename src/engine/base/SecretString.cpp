/*
 * Keeps a secret in a heap buffer with one extra byte, always zero. The new copy is made before
 * the old buffer is wiped, so assigning a view of the string's own bytes still reads valid memory.
 */
#include "engine/base/SecretString.h"

#include <cstring>

#include "engine/base/SecureBytes.h"

SecretString& SecretString::operator=(const SecretString& other) {
    if (this != &other) {
        Assign(other.View());
    }
    return *this;
}

void SecretString::Assign(std::string_view text) {
    // make_unique value-initialises the array, so the extra byte stays 0 and data() ends in a NUL.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    if (!text.empty()) {
        std::memcpy(copy.get(), text.data(), text.size());
    }
    Wipe();
    m_data = std::move(copy);
    m_size = text.size();
}

void SecretString::Wipe() {
    if (m_data) {
        platform::WipeMemory(m_data.get(), m_size + 1);
        m_data.reset();
    }
    m_size = 0;
}
