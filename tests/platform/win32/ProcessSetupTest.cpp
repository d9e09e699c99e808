/*
 * Sets a known error mode, runs PrepareProcessForRemovableMedia, then restores the old mode and
 * checks that the call added the critical-error and open-file bits while keeping the GP-fault bit.
 */
#include "platform/ProcessSetup.h"

#include "platform/win32/Win32Api.h"

#include <gtest/gtest.h>

TEST(ProcessSetup, AddsTheRemovableMediaBitsAndKeepsTheOthers) {
    const UINT before = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    PrepareProcessForRemovableMedia();
    const UINT after = SetErrorMode(before);
    EXPECT_EQ(after, static_cast<UINT>(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS |
                                       SEM_NOOPENFILEERRORBOX));
}
