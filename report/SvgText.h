// Text for an SVG document, escaped.
#pragma once

#include <string>
#include <string_view>

// The text as XML character data or attribute value: & < > " ' escaped; control characters that
// XML 1.0 does not allow are dropped.
std::string XmlEscaped(std::string_view text);
