// The report's "#rrggbb" colours as the window layer paints them.
#pragma once

#include <string_view>

#include "window/WindowTypes.h"

constexpr ColorValue ColorFromHex(std::string_view hex) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A') + 10; };
    auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(digit(hex[at]) * 16 + digit(hex[at + 1]));
    };
    return RgbColor(byte(1), byte(3), byte(5));
}
