// Writes resource tables as a C++ source: one function that returns them, built from constant
// data, the icons as bytes. The program is built with it instead of carrying the script.
#pragma once

#include <string>
#include <string_view>

#include "window/resources/ResourceTables.h"

// A source defining `const ResourceTables& function()`; origin names the script in its heading.
std::string TableSource(const ResourceTables& tables, std::string_view function,
                        std::string_view origin);
