#include "cli/ReinsertionAnswer.h"

#include <algorithm>
#include <cctype>
#include <string>

bool DeclinesReinsertion(std::string_view answer) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!answer.empty() && blank(answer.front())) answer.remove_prefix(1);
    while (!answer.empty() && blank(answer.back())) answer.remove_suffix(1);
    std::string word(answer);
    std::transform(word.begin(), word.end(), word.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (const char* no : {"n", "no", "否", "不", "没有"})
        if (word == no) return true;
    return false;
}
