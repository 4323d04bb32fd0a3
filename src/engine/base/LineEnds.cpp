/*
 * Copies the text, dropping each carriage return that comes directly before a line feed.
 */
#include "engine/base/LineEnds.h"

std::string WithLineFeeds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}
