// Text for an SVG document: escaped text and printed numbers.
#pragma once

#include <string>
#include <string_view>

// The text as XML character data or attribute value: & < > " ' escaped; control characters that
// XML 1.0 does not allow are dropped.
std::string XmlEscaped(std::string_view text);

// One number printed printf-style, e.g. Printed("%.1f", 2.5) is "2.5".
std::string Printed(const char* format, double value);
