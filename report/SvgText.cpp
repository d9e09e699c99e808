/*
 * Helpers that make text fit for an SVG document: XML escaping and printf-style formatting of one
 * number.
 */
#include "report/SvgText.h"

#include <algorithm>
#include <cstdio>

std::string XmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Bytes from 0x20 up pass unchanged, so UTF-8 sequences survive. Tab and newline
                // are kept; every other control byte, carriage return included, is dropped.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
        }
    }
    return out;
}

std::string Printed(const char* format, double value) {
    char buffer[64];
    // snprintf returns the length the full text would need, so the copy is cut to the 63
    // characters that fit. A negative result is an encoding error and gives an empty string.
    const int length = std::snprintf(buffer, sizeof buffer, format, value);
    if (length < 0) return {};
    return std::string(buffer, std::min(static_cast<std::size_t>(length), sizeof buffer - 1));
}
