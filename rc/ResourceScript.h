// A reader for the resource script (res/Vexlorn.rc) and its header of numbers (res/resource.h):
// the statements the program's resources use, so that platforms without a resource compiler lay
// out the same dialogs from the same source. The templates it reads are the window layer's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "rc/ResourceScriptError.h"
#include "window/resources/ResourceTables.h"

struct ResourceScript {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, std::string> strings;    // string table, UTF-8
    std::map<int, std::string> iconFiles;  // icon resource number -> file name as written
    std::optional<VersionInfo> version;

    // Parses script (UTF-8) with the numbers #defined in header; throws ResourceScriptError.
    static ResourceScript Parse(std::string_view script, std::string_view header);
};
