// On Linux a process reaches a card raw itself: as root directly, as a desktop user through the
// disk service, which asks the desktop's own authorization dialog. No helper is started.
#include "platform/QuickCheckHelper.h"

bool QuickCheckNeedsHelper() {
    return false;
}

std::unique_ptr<QuickCheckHelper> StartQuickCheckHelper(const std::string&, std::string* why,
                                                        const std::string&) {
    *why = "这个系统上快速检测在程序自己的进程里进行";
    return nullptr;
}

std::optional<QuickCheckAssignment> QuickCheckAssignedToThisProcess() {
    return std::nullopt;
}
