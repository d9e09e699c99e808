/*
 * Looks a style name up in kStyleNames by exact, case-sensitive comparison; the first match wins.
 */
#include "rc/StyleNames.h"

namespace resource_script {

std::optional<std::uint32_t> FindStyle(std::string_view name) {
    for (const auto& [styleName, value] : kStyleNames)
        if (styleName == name) return value;
    return std::nullopt;
}

}  // namespace resource_script
