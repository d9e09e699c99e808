/*
 * Turns a medium's identity into text a user can match against lsblk and mountinfo, and builds the
 * one-line mismatch message. FindMediumMismatch leaves the decision to IsSameMedium. It asks the
 * file system for the identity now at root only when that check fails, so a match costs no extra
 * lookup.
 */
#include "cli/MediumCheck.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <optional>

#include "engine/SameMedium.h"

std::string DescribeMedium(const MediumIdentity& identity) {
    char numbers[96];
    // The device number is split into major and minor, as lsblk shows it, and the file system id
    // is printed in hex; snprintf cuts anything past 96 bytes.
    std::snprintf(numbers, sizeof numbers, "设备 %u:%u，id %llx",
                  ::major(static_cast<dev_t>(identity.device)),
                  ::minor(static_cast<dev_t>(identity.device)),
                  static_cast<unsigned long long>(identity.fileSystemId));
    if (!NamesAFileSystem(identity.uuid))
        return std::string("没有 UUID 的文件系统（") + numbers + "）";
    return "文件系统 UUID " + identity.uuid + "（" + numbers + "）";
}

std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written, std::uint32_t runId) {
    if (IsSameMedium(fileSystem, root, written, runId)) return {};
    const std::optional<MediumIdentity> found = fileSystem.Identify(root);
    const std::string expected = "写入的是" + DescribeMedium(written);
    if (!found) return "找不到 " + root + "：" + expected;
    std::string mismatch =
        root + " 上不是写入的介质：" + expected + "，现在是" + DescribeMedium(*found);
    // Without a UUID on both sides the run's own test file was the last word.
    if (!NamesAFileSystem(written.uuid) || !NamesAFileSystem(found->uuid))
        mismatch += "，其中也没有本次写入的测试文件";
    return mismatch;
}
