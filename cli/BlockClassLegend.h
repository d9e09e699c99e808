// How each block class looks in the report's map: its colour and its name for the reader.
#pragma once

#include <string_view>

#include "engine/BlockClass.h"

// "#rrggbb"; no two classes share a colour.
std::string_view BlockClassColour(BlockClass blockClass);

// The class's name in the legend, in Chinese.
std::string_view BlockClassLabel(BlockClass blockClass);
