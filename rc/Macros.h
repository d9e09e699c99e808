// The macros #defined by the header and the script.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace resource_script {

// A #define: its number, or nothing when the macro has no numeric value.
using Macros = std::map<std::string, std::optional<std::int64_t>, std::less<>>;

}  // namespace resource_script
