#include "engine/base/ShownText.h"

namespace {

bool InRange(std::string_view text, size_t at, unsigned char low, unsigned char high) {
    if (at >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence of two or more bytes at position,
// or 0 when the bytes there are not one (RFC 3629: no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
size_t SequenceLength(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!InRange(text, at + 1, low, high)) {
        return 0;
    }
    for (size_t next = at + 2; next < at + length; ++next) {
        if (!InRange(text, next, 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

// The length of the blank or line break ("\r\n", "\n") that ends text at
// end, or 0.
size_t EdgeBefore(std::string_view text, size_t end) {
    if (end == 0 || (text[end - 1] != '\n' && text[end - 1] != ' ')) {
        return 0;
    }
    return text[end - 1] == '\n' && end >= 2 && text[end - 2] == '\r' ? 2 : 1;
}

// The length of the blank or line break that starts text at begin, or 0.
size_t EdgeAt(std::string_view text, size_t begin) {
    if (text.substr(begin, 2) == "\r\n") {
        return 2;
    }
    return begin < text.size() && (text[begin] == '\n' || text[begin] == ' ') ? 1 : 0;
}

}  // namespace

std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    // A backslash waits for what follows: before "x" or a backslash, shown
    // or escaped, it would read as the start of an escape, so it is doubled.
    bool backslash = false;
    const auto append = [&](std::string_view piece) {
        if (backslash) {
            shown += piece[0] == 'x' || piece[0] == '\\' ? "\\\\" : "\\";
            backslash = false;
        }
        shown += piece;
    };
    const auto escape = [&](unsigned char byte) {
        static constexpr char kDigits[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
        append(std::string_view(escaped, sizeof escaped));
    };
    for (size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const size_t length = byte < 0x80 ? 1 : SequenceLength(name, i);
        if (byte == '\\') {
            if (backslash) {
                shown += "\\\\";  // the one waiting is followed by this one
            }
            backslash = true;
        } else if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
        } else if (byte < 0x80) {
            append(name.substr(i, 1));
        } else if (length == 0) {
            // A byte outside UTF-8: a C1 control to an 8-bit terminal when below 0xA0.
            if (byte <= 0x9F) {
                escape(byte);
            } else {
                append(name.substr(i, 1));
            }
        } else if (byte == 0xC2 && InRange(name, i + 1, 0x80, 0x9F)) {
            // U+0080-U+009F: C2 80 to C2 9F.
            escape(byte);
            escape(static_cast<unsigned char>(name[i + 1]));
        } else {
            append(name.substr(i, length));
        }
        i += length == 0 ? 1 : length;
    }
    if (backslash) {
        shown += '\\';
    }
    return shown;
}

std::string ShownText(std::string_view text) {
    size_t begin = 0;
    while (const size_t length = EdgeAt(text, begin)) {
        begin += length;
    }
    size_t end = text.size();
    while (end > begin) {
        const size_t length = EdgeBefore(text, end);
        if (length == 0 || end - length < begin) {
            break;
        }
        end -= length;
    }
    std::string shown(text.substr(0, begin));
    shown += ShownName(text.substr(begin, end - begin));
    shown += text.substr(end);
    return shown;
}
