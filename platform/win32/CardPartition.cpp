// The quick check on Windows needs a second, elevated instance that locks and dismounts the
// volume and opens it raw; until that exists every request is answered with what to use instead.
#include "platform/CardPartition.h"

namespace {

constexpr char kNotHere[] = "Windows 版还不能快速检测（它要以管理员身份直接读写卷）";

class UnavailableRawAccess final : public RawAccess {
  public:
    std::string Unmount() override { return kNotHere; }
    std::unique_ptr<RawDevice> Open(std::string* why) override {
        *why = kNotHere;
        return nullptr;
    }
    std::string MountAgain() override { return std::string(); }
    std::string MountedAt() const override { return std::string(); }
};

}  // namespace

std::variant<CardPartition, std::string> FindCardPartition(const std::string&, const SystemView&) {
    return std::string(kNotHere);
}

std::variant<CardPartition, std::string> FindUnmountedPartition(const std::string&,
                                                                const SystemView&) {
    return std::string(kNotHere);
}

std::unique_ptr<RawAccess> MakeRawAccess(const CardPartition&) {
    return std::make_unique<UnavailableRawAccess>();
}

std::string QuickCheckJournalFolder() {
    return std::string();
}

std::string RootQuickCheckJournalFolder() {
    return std::string();
}

std::string PrepareJournalFolder(const std::string&, const CardPartition&) {
    return kNotHere;
}
