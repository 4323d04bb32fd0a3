#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/base/ShownText.h"

namespace {

using namespace std::string_literals;

// Reads a shown name back: "\\" is one backslash, "\xHH" one byte, any other
// backslash itself.
std::string ReadBack(const std::string& shown) {
    std::string name;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
            name += '\\';
            ++i;
        } else if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
            name += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            name += shown[i];
        }
    }
    return name;
}

bool HasControl(const std::string& shown) {
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

struct NameCase {
    std::string name;
    std::string shown;
};

TEST(ShownName, ControlCharactersAreEscapedEverythingElseKept) {
    const NameCase cases[] = {
        {"report.txt", "report.txt"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\x1b[2Kerased", "\\x1b[2Kerased"},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {"nul\0end"s, "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        // C1 as single bytes outside UTF-8: CSI (0x9b) acts on 8-bit terminals.
        {"csi\x9b"
         "2J",
         "csi\\x9b2J"},
        {"\x80\x9f", "\\x80\\x9f"},
        // U+0085 and U+009B in UTF-8.
        {"nel\xc2\x85", "nel\\xc2\\x85"},
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        // Ordinary UTF-8 and non-UTF-8 bytes that are no control stay.
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x9c\x93 \xf0\x9f\x93\x84",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x9c\x93 \xf0\x9f\x93\x84"},
        {"caf\xe9 \xa0\xff", "caf\xe9 \xa0\xff"},
        // A C1 byte after a lead byte that starts no valid sequence.
        {"\xe2\x9b", "\xe2\\x9b"},
        {"\xed\xa0\x80", "\xed\xa0\\x80"},
        // Backslashes are doubled only where they would read as an escape.
        {"C:\\temp\\new", "C:\\temp\\new"},
        {"\\x1b", "\\\\x1b"},
        {"a\\\\b", "a\\\\\\b"},
        {"end\\", "end\\"},
        {"\\\x1b", "\\\\\\x1b"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(ShownName(name), shown) << name;
        EXPECT_EQ(ReadBack(ShownName(name)), name) << name;
    }
}

TEST(ShownName, EveryShownNameReadsBackToItsBytesAndHoldsNoControl) {
    std::mt19937 random(23);
    const std::string alphabet = "\\x0a\x1b\r\n\x7f\x80\x9b\xc2\x85\xe2\x9c\x93\xe9/ ."s;
    for (int round = 0; round < 20000; ++round) {
        std::string name(random() % 12, ' ');
        for (char& c : name) {
            c = round % 2 == 0 ? alphabet[random() % alphabet.size()]
                               : static_cast<char>(random() % 256);
        }
        const std::string shown = ShownName(name);
        ASSERT_EQ(ReadBack(shown), name) << shown;
        ASSERT_FALSE(HasControl(shown)) << shown;
        ASSERT_EQ(shown.find("\xc2\x85"), std::string::npos);
    }
}

TEST(ShownText, OnlyTheLineBreaksAtBothEndsStay) {
    const NameCase cases[] = {
        {"\r\nEncrypt /d/a\x1b[2K.txt to a.aes ", "\r\nEncrypt /d/a\\x1b[2K.txt to a.aes "},
        {"[OK] \r\n", "[OK] \r\n"},
        {"\r\n>>> ERROR(-5): Unable to open file /d/x\r\ny\r\n",
         "\r\n>>> ERROR(-5): Unable to open file /d/x\\x0d\\x0ay\r\n"},
        {"\n>>> ERROR(-2): /t/\x9b.log. Logging on file is turned off.\n\n",
         "\n>>> ERROR(-2): /t/\\x9b.log. Logging on file is turned off.\n\n"},
        {"REPORT SUMMARY\r\n\r\n", "REPORT SUMMARY\r\n\r\n"},
        // Blanks that overwrite a progress percentage come before the break.
        {"     \r\n>>> ERROR(-4): Unable to delete /d/\x1b[2K\r\n",
         "     \r\n>>> ERROR(-4): Unable to delete /d/\\x1b[2K\r\n"},
        {"Delete /d/cr\r", "Delete /d/cr\\x0d"},
        {"\r\n\r\n", "\r\n\r\n"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(ShownText(text), shown) << text;
    }
}

}  // namespace
