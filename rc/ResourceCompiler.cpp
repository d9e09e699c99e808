// vexlorn-rc: compiles the resource script, its header and the icon files it names into a C++
// source of resource tables, while the program is built.
//   vexlorn-rc <script.rc> <header.h> <function> <output.cpp> <output.d>
// Icon files are found beside the script. The second output lists the files read, for the build
// to compile again when one of them changes. A malformed script fails with its file and line.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rc/ResourceScript.h"
#include "rc/TableSource.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::string> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return bytes.str();
}

bool WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return static_cast<bool>(out);
}

// A path as a make rule writes it: spaces escaped.
std::string RulePath(const fs::path& path) {
    std::string escaped;
    for (const char c : path.string()) {
        if (c == ' ' || c == '#') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

int Fail(const std::string& message) {
    std::cerr << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        return Fail("usage: vexlorn-rc <script.rc> <header.h> <function> <output.cpp> <output.d>");
    }
    const fs::path scriptPath = argv[1], headerPath = argv[2], outputPath = argv[4],
                   dependencyPath = argv[5];
    const std::string function = argv[3];

    const std::optional<std::string> script = ReadFile(scriptPath);
    if (!script) return Fail(scriptPath.string() + ": error: cannot read the script");
    const std::optional<std::string> header = ReadFile(headerPath);
    if (!header) return Fail(headerPath.string() + ": error: cannot read the header");

    ResourceScript parsed;
    try {
        parsed = ResourceScript::Parse(*script, *header);
    } catch (const ResourceScriptError& error) {
        const fs::path& file = error.m_inHeader ? headerPath : scriptPath;
        return Fail(file.string() + ":" + std::to_string(error.m_nLine) +
                    ": error: " + error.m_message);
    }

    ResourceTables tables{.dialogs = std::move(parsed.dialogs),
                          .strings = std::move(parsed.strings),
                          .icons = {},
                          .version = std::move(parsed.version)};
    std::vector<fs::path> read = {scriptPath, headerPath};
    for (const auto& [id, name] : parsed.iconFiles) {
        const fs::path iconPath = scriptPath.parent_path() / name;
        std::optional<std::string> bytes = ReadFile(iconPath);
        if (!bytes || bytes->empty())
            return Fail(scriptPath.string() + ": error: icon " + std::to_string(id) + ": " +
                        iconPath.string() + (bytes ? " is empty" : " cannot be read"));
        tables.icons.emplace(id, std::move(*bytes));
        read.push_back(iconPath);
    }

    std::string rule = RulePath(outputPath) + ":";
    for (const fs::path& file : read) rule += " " + RulePath(file);
    if (!WriteFile(outputPath, TableSource(tables, function, scriptPath.filename().string())) ||
        !WriteFile(dependencyPath, rule + "\n"))
        return Fail(outputPath.string() + ": error: cannot write the tables");
    return 0;
}
