// The path of this program's executable, as the system names it.
#pragma once

#include <string>

// Empty when the system cannot tell.
std::wstring ThisProgramPath();
