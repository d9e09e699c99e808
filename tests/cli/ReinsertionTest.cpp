// The re-insertion question: what each answer means, and that the asking always ends.
#include "cli/ReinsertionAnswer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "engine/StatusText.h"

namespace {

// Counts overlapping matches too, since each search resumes one byte past the last hit: "aa"
// occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Repeats the line as that many answers, each ended by a newline: Lines("", 3) is three empty
// answers, and Lines("?\n", 50) alternates a nonsense answer with an empty one.
std::string Lines(const std::string& line, int count) {
    std::string text;
    for (int k = 0; k < count; ++k) text += line + "\n";
    return text;
}

}  // namespace

// Spaces, tabs, carriage returns and ideographic spaces around an answer do not count, and an
// answer left empty confirms; what remains must match a known word or phrase whole, so two words,
// a run of two words without a space or a word with extra letters is not understood.
TEST(Reinsertion, AnswersAreConfirmingDecliningOrNotUnderstood) {
    using enum ReinsertionAnswer;
    struct Case {
        const char* answer;
        ReinsertionAnswer meaning;
    } cases[] = {
        {"", confirms},          {"  \r", confirms},
        {"y", confirms},         {"YES", confirms},
        {"Ok", confirms},        {"是", confirms},
        {"好", confirms},        {"对", confirms},
        {" 确认\t", confirms},   {"\u3000是\u3000", confirms},
        {"n", declines},         {"N", declines},
        {" no \r", declines},    {"No", declines},
        {"否", declines},        {"不", declines},
        {"不是", declines},      {"没有", declines},
        {"没", declines},        {"插不回来", declines},
        {"\u3000否", declines},  {"nope", notUnderstood},
        {"n n", notUnderstood},  {"yess", notUnderstood},
        {"是否", notUnderstood}, {"maybe", notUnderstood},
        {"\u3000", confirms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyReinsertionAnswer(c.answer), c.meaning) << "\"" << c.answer << "\"";
}

// The cases show the default limits: the fifth confirmation that finds the medium away, or the
// twentieth question, ends the asking, and the answer to that twentieth question still counts.
TEST(Reinsertion, TheAskingEndsOnTheAnswerOrTheMediumOrALimit) {
    const std::string away = "/media/card 上没有文件系统";
    struct Case {
        const char* name;
        std::string input;
        int answersWithMediumAway;  // confirmations that find the medium away, before it is back
        Reply reply;
        std::size_t questions;
        int looks;  // how often the medium is looked at
    } cases[] = {
        {"enter with the medium back", "\n", 0, Reply::confirmed, 1, 1},
        {"back on the third confirmation", Lines("", 3), 2, Reply::confirmed, 3, 3},
        {"not understood, then yes", "maybe\n是\n", 0, Reply::confirmed, 2, 1},
        {"declined", "\nn\n", 1, Reply::declined, 2, 1},
        {"end of input", "", 0, Reply::endOfInput, 1, 0},
        {"end of input after a refused confirmation", "\n", 99, Reply::endOfInput, 2, 1},
        // `yes ""` with the medium never back.
        {"endless confirmations", Lines("", 100), 99, Reply::gaveUp, 5, 5},
        {"endless nonsense", Lines("?", 100), 0, Reply::gaveUp, 20, 0},
        {"nonsense and confirmations", Lines("?\n", 50), 99, Reply::gaveUp, 10, 5},
        {"nonsense to the last question", Lines("?", 19) + "\n", 0, Reply::confirmed, 20, 1},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        int looks = 0;
        // The callback reports the medium away for the first answersWithMediumAway looks and back
        // after that, which it signals with an empty string; every call counts as a look, so a
        // nonsense answer, which is not a confirmation, leaves looks unchanged.
        const ReinsertionOutcome outcome = AskForReinsertion(
            in, out, [&] { return looks++ < c.answersWithMediumAway ? away : std::string(); },
            "/media/card/");
        const std::string said = out.str();
        EXPECT_EQ(outcome.reply, c.reply) << c.name << ":\n" << said;
        EXPECT_EQ(Count(said, std::string(kReinsertQuestion) + kReinsertHint), c.questions)
            << c.name << ":\n"
            << said;
        EXPECT_EQ(looks, c.looks) << c.name;
        // Each look that finds the medium away prints its reason followed by the full stop, so
        // this count equals the number of refused looks.
        EXPECT_EQ(Count(said, away + "。"),
                  static_cast<std::size_t>(std::min(looks, c.answersWithMediumAway)))
            << c.name;
        // A reason is given exactly when the asking gave up, and the closing line repeats it.
        EXPECT_EQ(outcome.whyGaveUp.empty(), c.reply != Reply::gaveUp) << c.name;
        if (c.reply == Reply::gaveUp) {
            EXPECT_NE(said.find("不再询问：" + outcome.whyGaveUp + "。"), std::string::npos)
                << c.name << ":\n"
                << said;
        }
    }
}

TEST(Reinsertion, SaysWhatItDidNotUnderstandAndWhereTheMediumBelongs) {
    std::istringstream in("whatever\n\n\n");
    std::ostringstream out;
    bool back = false;
    // The first look finds the medium away and every later one finds it back; the three answers
    // are nonsense, a refused confirmation and an accepted one, so exactly three questions are
    // asked.
    const ReinsertionOutcome outcome = AskForReinsertion(
        in, out, [&] { return std::exchange(back, true) ? std::string() : "不在"; },
        "/media/card/");
    EXPECT_EQ(outcome.reply, Reply::confirmed);
    const std::string question = std::string(kReinsertQuestion) + kReinsertHint + "\n";
    // The accepted confirmation ends the output at once, with nothing after the last question.
    EXPECT_EQ(out.str(), question + "没有听懂这个回答。\n" + question +
                             "不在。请把写入的介质挂载到 /media/card/。\n" + question);
}

TEST(Reinsertion, GivingUpSaysWhy) {
    std::istringstream in(Lines("", 10));
    std::ostringstream out;
    // With the limit at two refused confirmations, only two of the ten empty answers are read.
    const ReinsertionOutcome outcome = AskForReinsertion(
        in, out, [] { return std::string("不在"); }, "/media/card/",
        ReinsertionLimits{.confirmationsWithMediumAway = 2, .questions = 20});
    EXPECT_EQ(outcome.reply, Reply::gaveUp);
    EXPECT_EQ(outcome.whyGaveUp, "确认了 2 次，写入的介质都不在原处");
    // The last refusal asks for nothing more: the asking ends there.
    const std::string question = std::string(kReinsertQuestion) + kReinsertHint + "\n";
    // Only the first refusal adds the hint naming the mount point; the second goes straight to the
    // closing line with the reason.
    EXPECT_EQ(out.str(), question + "不在。请把写入的介质挂载到 /media/card/。\n" + question +
                             "不在。\n不再询问：确认了 2 次，写入的介质都不在原处。\n");
}
