/*
 * Decides whether a root is again the medium a test wrote, and words the answer when it is not.
 * IsSameMedium first trusts a UUID that names a file system on both sides. Failing that, it
 * compares device number and file system id. As a last resort it reads the first block of test
 * file 0 from the medium and checks its stamp. FindMediumMismatch and FindMediumMismatchPlainly
 * run that check first; only when it fails do they call Identify again to describe what stands at
 * root. MediumLockKey uses the same UUID test to choose its key.
 */
#include "engine/SameMedium.h"

#include <cstdio>
#include <optional>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"

namespace {

// The first block of test file 0 is a well-formed block whose stamp begins with runId. Only the
// run id is asked for: on a card that wraps, a later block of the same run may lie there.
bool HoldsThisRunsFirstFile(FileSystem& medium, const std::string& root, std::uint32_t runId) {
    Block block{};
    try {
        // A read shorter than one whole block, or one that throws, counts as not this run's file,
        // so an empty folder answers false without comparing anything.
        if (medium.ReadUncached(TestFileName(root, 0), 0, block.data(), BYTES_PER_BLOCK) !=
            BYTES_PER_BLOCK)
            return false;
    } catch (const CFileException&) {
        return false;
    }
    const StampedBlock expected(runId, 0);
    const auto& stamp = expected.Bytes();
    // Only the first sizeof runId bytes of the stamp for file 0 are compared, so a block of a
    // later file of the same run also passes here.
    for (std::size_t k = 0; k < sizeof runId; ++k)
        if (block[k] != stamp[k]) return false;
    // A block whose first bytes happen to match still has to carry the pattern after its stamp.
    return HoldsPatternAfterStamp(block.data());
}

}  // namespace

std::string MediumLockKey(const MediumIdentity& medium) {
    // A UUID that names a file system gives the same key on any device; otherwise device and file
    // system id are joined with a dash.
    return NamesAFileSystem(medium.uuid)
               ? medium.uuid
               : DeviceNumberText(medium.device) + "-" + std::to_string(medium.fileSystemId);
}

bool NamesAFileSystem(const std::string& uuid) {
    // Any character other than '0' or '-' makes the string a name, so "0000-0000" and an empty
    // string both give false.
    return uuid.find_first_not_of("0-") != std::string::npos;
}

bool IsSameMedium(FileSystem& medium, const std::string& root, const MediumIdentity& written,
                  std::uint32_t runId) {
    const std::optional<MediumIdentity> found = medium.Identify(root);
    if (!found) return false;
    // When both sides have a UUID, it decides outright, even where device and id match. When only
    // one side has a UUID, the check falls through to the numbers.
    if (NamesAFileSystem(written.uuid) && NamesAFileSystem(found->uuid))
        return written.uuid == found->uuid;
    // Without a UUID on both sides, the same device and id still decide yes with no read. A
    // different device leads to reading the first test file's first block.
    if (written.device == found->device && written.fileSystemId == found->fileSystemId) return true;
    return HoldsThisRunsFirstFile(medium, root, runId);
}

std::string DescribeMedium(const MediumIdentity& identity) {
    char id[32];
    // The id is printed in hex, cast to unsigned long long so that it matches %llx whatever its
    // declared width.
    std::snprintf(id, sizeof id, "%llx", static_cast<unsigned long long>(identity.fileSystemId));
    const std::string numbers = "设备 " + DeviceNumberText(identity.device) + "，id " + id;
    if (!NamesAFileSystem(identity.uuid)) return "没有 UUID 的文件系统（" + numbers + "）";
    return "文件系统 UUID " + identity.uuid + "（" + numbers + "）";
}

std::string FindMediumMismatch(FileSystem& fileSystem, const std::string& root,
                               const MediumIdentity& written, std::uint32_t runId) {
    if (IsSameMedium(fileSystem, root, written, runId)) return {};
    // IsSameMedium keeps its Identify result to itself, so this call asks again. If root vanishes
    // between the two calls, the missing-root wording is used.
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

std::string NameMediumPlainly(const MediumIdentity& identity) {
    const std::string name = identity.label.empty() ? "没有卷标的盘" : identity.label;
    // totalBytes >> 20 keeps whole MiB, rounding down: 536870912 bytes gives 512 MiB, shown as
    // "0.50G".
    return name + "（" + FormatGigabytes(identity.totalBytes >> 20) + "G）";
}

std::string FindMediumMismatchPlainly(FileSystem& fileSystem, const std::string& root,
                                      const MediumIdentity& written, std::uint32_t runId) {
    if (IsSameMedium(fileSystem, root, written, runId)) return {};
    const std::string writtenName = NameMediumPlainly(written);
    const std::optional<MediumIdentity> found = fileSystem.Identify(root);
    // A root that cannot be identified is reported as the written card not yet reinserted.
    if (!found) return "写入的卡 " + writtenName + " 还没有插回来：找不到 " + root + "。";
    std::string mismatch = "写入的卡还没有插回来：写入的是 " + writtenName + "，现在选中的 " +
                           root + " 是 " + NameMediumPlainly(*found);
    // Two cards of one make can look alike to a user.
    if (NameMediumPlainly(*found) == writtenName) mismatch += "，看起来一样，却不是同一张卡";
    return mismatch + "。";
}
