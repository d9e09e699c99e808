/*
 * Wraps a look at the written medium, and the removal of its test files, in CallWithin, so each
 * gives up after its bound. When time runs out, Mismatch returns a "did not respond" line and
 * RemoveTestFiles returns a result in the noAnswer state.
 */
#include "cli/WrittenMedium.h"

#include <utility>

#include "cli/BoundedCall.h"
#include "engine/SameMedium.h"

namespace {

std::string Seconds(std::chrono::milliseconds bound) {
    // Rounds milliseconds up to whole seconds, so 1500 ms is shown as 2.
    return std::to_string((bound.count() + 999) / 1000);
}

}  // namespace

WrittenMedium::WrittenMedium(std::shared_ptr<FileSystem> medium, std::string root,
                             MediumIdentity identity, std::uint32_t runId, Bounds bounds)
    : m_medium(std::move(medium)),
      m_root(std::move(root)),
      m_identity(std::move(identity)),
      m_runId(runId),
      m_bounds(bounds) {}

std::string WrittenMedium::Mismatch() const {
    const std::optional<std::string> mismatch = CallWithin<std::string>(
        m_bounds.answer,
        [medium = m_medium, root = m_root, identity = m_identity, runId = m_runId] {
            return FindMediumMismatch(*medium, root, identity, runId);
        });
    // No value means the look did not finish within m_bounds.answer.
    if (mismatch) return *mismatch;
    return m_root + " 上的介质在 " + Seconds(m_bounds.answer) + " 秒内没有响应：写入的是" +
           DescribeMedium(m_identity);
}

TestFileCleanUp WrittenMedium::RemoveTestFiles(std::uint32_t filesCreated) const {
    const std::optional<TestFileCleanUp> cleanUp = CallWithin<TestFileCleanUp>(
        m_bounds.removal,
        [medium = m_medium, root = m_root, identity = m_identity, runId = m_runId, filesCreated] {
            return RemoveOwnTestFiles(*medium, root, identity, runId, filesCreated);
        });
    if (cleanUp) return *cleanUp;
    // Only the state is set; every other field keeps its default.
    TestFileCleanUp unanswered;
    unanswered.state = TestFileCleanUp::State::noAnswer;
    return unanswered;
}
