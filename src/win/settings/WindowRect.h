#pragma once

#include <cstdint>

// A window's outer rectangle in screen pixels, stored as four ints: right and
// bottom lie one past the last pixel, so width = right - left.
struct WindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const WindowRect&) const = default;
};
