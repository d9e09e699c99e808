#include "cli/MediumCheck.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <optional>

namespace {

bool NamesAFileSystem(const std::string& uuid) {
    return uuid.find_first_not_of("0-") != std::string::npos;
}

}  // namespace

bool IsSameMedium(const MediumIdentity& written, const MediumIdentity& found) {
    if (NamesAFileSystem(written.uuid) && NamesAFileSystem(found.uuid))
        return written.uuid == found.uuid;
    return written.device == found.device && written.fileSystemId == found.fileSystemId;
}

std::string DescribeMedium(const MediumIdentity& identity) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "设备 %u:%u，id %llx",
                  ::major(static_cast<dev_t>(identity.device)),
                  ::minor(static_cast<dev_t>(identity.device)),
                  static_cast<unsigned long long>(identity.fileSystemId));
    if (!NamesAFileSystem(identity.uuid))
        return std::string("没有 UUID 的文件系统（") + numbers + "）";
    return "文件系统 UUID " + identity.uuid + "（" + numbers + "）";
}

std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written) {
    const std::optional<MediumIdentity> found = fileSystem.Identify(root);
    const std::string expected = "写入的是" + DescribeMedium(written);
    if (!found) return "找不到 " + root + "：" + expected;
    if (IsSameMedium(written, *found)) return {};
    return root + " 上不是写入的介质：" + expected + "，现在是" + DescribeMedium(*found);
}
