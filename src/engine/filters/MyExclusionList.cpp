/*
 * Holds a compression exclusion list as its text and the masks split from it at white space. Match
 * tests a file name against each mask with MyCString, honouring m_caseSensitive.
 */
#include "engine/filters/MyExclusionList.h"

#include "engine/base/MyCString.h"

namespace {

// The six C-locale white-space bytes are tested directly, so the split does not depend on the
// locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void MyExclusionList::SetList(const std::string& text) {
    Clear();
    m_text = text;
    m_textLength = static_cast<int32_t>(text.size());
    std::string token;
    for (int32_t position = NextToken(0, token); position >= 0;
         position = NextToken(position, token)) {
        m_masks.push_back(token);
    }
    m_maskCount = static_cast<int32_t>(m_masks.size());
}

// Two spaces, "*.zip", a tab, "*.gz" and a space: NextToken(0) yields "*.zip" and returns 7,
// NextToken(7) yields "*.gz" and returns 12, and NextToken(12) returns -1.
int32_t MyExclusionList::NextToken(int32_t start, std::string& token) const {
    int32_t position = start;
    while (position < m_textLength && IsBlank(m_text[static_cast<size_t>(position)])) {
        ++position;
    }
    if (position >= m_textLength) {
        return -1;
    }
    const int32_t begin = position;
    while (position < m_textLength && !IsBlank(m_text[static_cast<size_t>(position)])) {
        ++position;
    }
    token.assign(m_text, static_cast<size_t>(begin), static_cast<size_t>(position - begin));
    return position;
}

bool MyExclusionList::Match(const std::string& fileName) const {
    MyCString matcher;
    // One matcher serves every mask, with the list's case setting.
    matcher.m_caseSensitive = m_caseSensitive;
    for (const std::string& mask : m_masks) {
        if (matcher.Match(mask, fileName)) {
            return true;
        }
    }
    return false;
}

void MyExclusionList::Clear() {
    m_masks.clear();
    m_maskCount = 0;
}
