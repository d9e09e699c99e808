// How each block class is shown wherever a report shows it: its key for machines, its name for
// people and its colour in the map, from one table so that no two outputs disagree.
#pragma once

#include <string_view>

#include "engine/analysis/BlockClass.h"

// The key in the JSON report and in the SVG's element ids, e.g. "otherPlace".
std::string_view BlockClassKey(BlockClass blockClass);

// The class's name in Chinese, in the report's lines and the map's legend.
std::string_view BlockClassLabel(BlockClass blockClass);

// "#rrggbb"; no two classes share a colour.
std::string_view BlockClassColour(BlockClass blockClass);
