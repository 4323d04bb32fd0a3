#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The compression exclusion list: wildcard masks separated by white space.
// A file whose name matches one of them is encrypted without compression.
class MyExclusionList {
  public:
    // Clear, then store the text and split it into its masks.
    void SetList(const std::string& text);
    // From start, skips white space; returns -1 at the end of the text,
    // otherwise copies the following run of non-blank bytes into token and
    // returns the position just after it.
    int32_t NextToken(int32_t start, std::string& token) const;
    // Whether the file name matches a mask (false when there are none).
    bool Match(const std::string& fileName) const;
    void Clear();

    const std::string& Text() const { return m_text; }
    int32_t MaskCount() const { return m_maskCount; }

    bool m_caseSensitive = false;

  private:
    std::string m_text;
    std::vector<std::string> m_masks;
    int32_t m_textLength = 0;
    int32_t m_maskCount = 0;
};
