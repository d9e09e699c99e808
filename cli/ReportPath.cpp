/*
 * Checks, before a run starts, whether a report can be written at a path. It works out the parent
 * folder and checks, in order, that the folder exists, is a directory and is writable. Then it
 * checks any file already there. Last, it compares device ids so the report does not land on the
 * medium under test. The first failing check returns its reason; an empty string means the path is
 * accepted.
 */
#include "cli/ReportPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Refused(const std::string& path, const std::string& why) {
    return "无法把报告写到 " + path + "：" + why;
}

// Whether this process, with its effective ids, may write there: a root process may not write to a
// read-only mount either.
bool Writable(const std::string& path, int access) {
    return ::faccessat(AT_FDCWD, path.c_str(), access, AT_EACCESS) == 0;
}

}  // namespace

std::string CheckReportPath(const std::string& path, const std::optional<std::string>& testRoot) {
    const std::size_t slash = path.rfind('/');
    // An empty path or one ending in '/' has no file name. The folder is then chosen as follows:
    // "r.svg" gives ".", "/r.svg" gives "/", and "a/b/r.svg" gives "a/b".
    if (path.empty() || slash == path.size() - 1) return Refused(path, "没有文件名");
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);

    struct stat folderStatus;
    if (::stat(folder.c_str(), &folderStatus) != 0)
        return Refused(path, "找不到目录 " + folder + "：" + std::strerror(errno));
    if (!S_ISDIR(folderStatus.st_mode)) return Refused(path, folder + " 不是目录");
    // Creating an entry in a directory needs both write and search (X_OK) permission on it.
    if (!Writable(folder, W_OK | X_OK))
        return Refused(path, "目录 " + folder + " 不可写：" + std::strerror(errno));

    // A file already there is replaced; where a link leads, the report goes.
    struct stat fileStatus;
    const bool exists = ::stat(path.c_str(), &fileStatus) == 0;
    if (exists && S_ISDIR(fileStatus.st_mode)) return Refused(path, "这是一个目录");
    if (exists && !Writable(path, W_OK))
        return Refused(path, "文件不可写：" + std::string(std::strerror(errno)));

    if (!testRoot) return {};
    struct stat rootStatus;
    if (::stat(testRoot->c_str(), &rootStatus) != 0)
        return Refused(path, "找不到 " + *testRoot + "：" + std::strerror(errno));
    // stat follows links, so an existing file's device is where the report really goes; a new file
    // would be made on the folder's device. The same st_dev as the test root means the same file
    // system.
    const dev_t reportDevice = exists ? fileStatus.st_dev : folderStatus.st_dev;
    if (reportDevice == rootStatus.st_dev)
        return Refused(path, "它在被测的介质（" + *testRoot + "）上，请写到别处");
    return {};
}
