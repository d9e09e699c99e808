/*
 * Reads the user's answers to the re-insertion question and decides what each means.
 * ClassifyReinsertionAnswer trims blanks, lowercases ASCII letters and compares the result against
 * two fixed word lists. AskForReinsertion loops: it prints the question, reads one line and
 * classifies it. On a confirmation it asks the mismatch callback whether the written medium is
 * really back. Its counters bound how often it asks before giving up.
 */
#include "cli/ReinsertionAnswer.h"

#include <algorithm>
#include <cctype>

#include "engine/StatusText.h"

const char kReinsertHint[] = "（卡插回后按回车或回答 y/是；插不回来请回答 n/否）";

namespace {

// Chinese input methods type their own space.
constexpr std::string_view kIdeographicSpace = "\u3000";

std::string_view WithoutBlanks(std::string_view text) {
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
            text.remove_prefix(1);
            trimmed = true;
        }
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
            text.remove_suffix(1);
            trimmed = true;
        }
        if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
            trimmed = true;
        }
        if (text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
            trimmed = true;
        }
    }
    return text;
}

}  // namespace

ReinsertionAnswer ClassifyReinsertionAnswer(std::string_view answer) {
    std::string word(WithoutBlanks(answer));
    // tolower sees one byte at a time. The UTF-8 bytes of the Chinese words are all at or above
    // 0x80 and are left unchanged in the C locale, so only ASCII letters change case.
    std::transform(word.begin(), word.end(), word.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // The empty string is in the confirming list, so pressing Enter alone counts as yes.
    for (const char* yes : {"", "y", "yes", "ok", "是", "好", "对", "确认"})
        if (word == yes) return ReinsertionAnswer::confirms;
    for (const char* no : {"n", "no", "否", "不", "不是", "没有", "没", "插不回来"})
        if (word == no) return ReinsertionAnswer::declines;
    return ReinsertionAnswer::notUnderstood;
}

ReinsertionOutcome AskForReinsertion(std::istream& in, std::ostream& out,
                                     const std::function<std::string()>& mismatch,
                                     const std::string& root, const ReinsertionLimits& limits) {
    const auto giveUp = [&out](const std::string& why) {
        out << "不再询问：" << why << "。" << std::endl;
        return ReinsertionOutcome{Reply::gaveUp, why};
    };
    int confirmationsWithMediumAway = 0;
    for (int questions = 0;;) {
        // Both limits are checked before each question. With questions at 20, at most 20 questions
        // are asked, and a limit of 0 gives up before asking at all.
        if (questions == limits.questions)
            return giveUp("问了 " + std::to_string(questions) + " 次都没有得到能用的回答");
        if (confirmationsWithMediumAway == limits.confirmationsWithMediumAway)
            return giveUp("确认了 " + std::to_string(confirmationsWithMediumAway) +
                          " 次，写入的介质都不在原处");
        out << kReinsertQuestion << kReinsertHint << std::endl;
        ++questions;
        std::string answer;
        // When input ends (for example, a closed stdin), the function returns endOfInput at once,
        // with no giving-up message.
        if (!std::getline(in, answer)) return {Reply::endOfInput, {}};
        switch (ClassifyReinsertionAnswer(answer)) {
            case ReinsertionAnswer::declines:
                return {Reply::declined, {}};
            case ReinsertionAnswer::notUnderstood:
                out << "没有听懂这个回答。" << std::endl;
                continue;
            case ReinsertionAnswer::confirms:
                break;
        }
        // mismatch runs only after a confirmation. An empty reply means the medium is back;
        // anything else is printed and counts towards the limit.
        const std::string why = mismatch();
        if (why.empty()) return {Reply::confirmed, {}};
        ++confirmationsWithMediumAway;
        out << why << "。";
        // After the last allowed confirmation, the hint to mount at root is left out, because the
        // next pass of the loop gives up.
        if (confirmationsWithMediumAway < limits.confirmationsWithMediumAway)
            out << "请把写入的介质挂载到 " << root << "。";
        out << std::endl;
    }
}
