// Whether the picture asked for with --report can be written, checked before the test starts so
// that a long run does not end without its report.
#pragma once

#include <optional>
#include <string>

// Empty when the report may be written at path; otherwise one line saying why not, with the
// system's message where there is one. Its folder must exist, be a folder and be writable by this
// process; a file already at path must be a writable file. With testRoot (a real medium under
// test), the report must not land on that medium: the test fills it, and a failing card would
// lose the report that says so.
std::string CheckReportPath(const std::string& path, const std::optional<std::string>& testRoot);
