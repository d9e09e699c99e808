#include "cli/WrittenMedium.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "cli/BoundedCall.h"
#include "engine/SameMedium.h"
#include "engine/TestFiles.h"
#include "platform/FileNameMatch.h"

namespace {

std::string Seconds(std::chrono::milliseconds bound) {
    return std::to_string((bound.count() + 999) / 1000);
}

std::string JoinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : "、") + name;
    return joined;
}

}  // namespace

WrittenMedium::WrittenMedium(std::shared_ptr<FileSystem> medium, std::string root,
                             MediumIdentity identity, std::uint32_t runId,
                             TestFileLister listTestFiles, Bounds bounds)
    : m_medium(std::move(medium)),
      m_root(std::move(root)),
      m_identity(std::move(identity)),
      m_runId(runId),
      m_listTestFiles(std::move(listTestFiles)),
      m_bounds(bounds) {}

std::string WrittenMedium::Mismatch() const {
    const std::optional<std::string> mismatch = CallWithin<std::string>(
        m_bounds.answer,
        [medium = m_medium, root = m_root, identity = m_identity, runId = m_runId] {
            return FindMediumMismatch(*medium, root, identity, runId);
        });
    if (mismatch) return *mismatch;
    return m_root + " 上的介质在 " + Seconds(m_bounds.answer) + " 秒内没有响应：写入的是" +
           DescribeMedium(m_identity);
}

std::string WrittenMedium::RemoveTestFiles(bool removeNow) const {
    const bool removed =
        CallWithin<bool>(m_bounds.removal, [medium = m_medium, root = m_root, removeNow] {
            if (removeNow) medium->StartRemoveFiles(root, kTestFileSuffix);
            medium->WaitForRemovals();
            return true;
        }).has_value();
    if (!removed)
        return "测试文件未能删除：介质在 " + Seconds(m_bounds.removal) + " 秒内没有删完。";
    const std::optional<std::optional<std::vector<std::string>>> left =
        CallWithin<std::optional<std::vector<std::string>>>(m_bounds.answer, m_listTestFiles);
    if (!left)
        return "测试文件可能没有删完：介质在 " + Seconds(m_bounds.answer) + " 秒内没有响应。";
    if (!*left) return "测试文件可能没有删完：无法列出 " + m_root + " 中的文件。";
    if (!(*left)->empty())
        return "测试文件未能全部删除，仍留在介质上：" + JoinedNames(**left) + "。";
    return kTestFilesRemoved;
}

std::optional<std::vector<std::string>> TestFilesInDirectory(const std::string& root) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        const std::string name = entry.path().filename().string();
        if (!EndsWithIgnoringCase(name, kTestFileSuffix)) continue;
        // As removal sees them: the entry itself, never where a link points.
        struct stat status;
        if (::lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode))
            names.push_back(name);
    }
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> TestFilesOnSimulatedMedium(const SimulatedMedium& medium,
                                                    const std::string& root) {
    std::vector<std::string> names;
    for (const std::string& name : medium.FileNames()) {
        if (name.rfind(root, 0) != 0) continue;
        std::string inRoot = name.substr(root.size());
        if (inRoot.find('/') == std::string::npos && EndsWithIgnoringCase(inRoot, kTestFileSuffix))
            names.push_back(std::move(inRoot));
    }
    return names;
}
