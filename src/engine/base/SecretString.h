#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// A password or other secret whose bytes are overwritten when they are
// released, replaced or copied over. Never implicitly converted to a string.
class SecretString {
  public:
    SecretString() = default;
    explicit SecretString(std::string_view text) { Assign(text); }
    SecretString(const SecretString& other) { Assign(other.View()); }
    SecretString& operator=(const SecretString& other);
    ~SecretString() { Wipe(); }

    void Assign(std::string_view text);
    void Wipe();

    std::string_view View() const { return {m_data.get(), m_size}; }
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

  private:
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
};
