// The removable-medium rule for one block device, by its device number, as sysfs under sysRoot
// describes it.
#pragma once

#include <sys/types.h>

#include <string>

bool IsRemovableDevice(dev_t device, const std::string& sysRoot);
