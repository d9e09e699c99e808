// The answers to the re-insertion question that say no.
#pragma once

#include <string_view>

// Whether answer says that the medium is not back and will not be: "n", "no" (any case), "否",
// "不" or "没有", with blanks around it ignored. Anything else, an empty line included, confirms.
bool DeclinesReinsertion(std::string_view answer);
