// The re-insertion question on a terminal: what the answers mean, and how long to keep asking.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// How to answer, shown after the question and again after an answer not understood.
extern const char kReinsertHint[];

enum class ReinsertionAnswer { confirms, declines, notUnderstood };

// Confirms: an empty line, "y", "yes", "ok", "是", "好", "对", "确认". Declines: "n", "no", "否",
// "不", "不是", "没有", "没", "插不回来". ASCII letters in any case; blanks around the answer (the
// ideographic space included) are ignored. Anything else is not understood.
ReinsertionAnswer ClassifyReinsertionAnswer(std::string_view answer);

enum class Reply { confirmed, declined, endOfInput, gaveUp };

struct ReinsertionOutcome {
    Reply reply = Reply::endOfInput;
    std::string
        whyGaveUp;  // with gaveUp: why the asking stopped, as one clause without a full stop
};

// Bounds on the asking, so that input that never says anything useful ("yes ''" with the card out)
// cannot keep the program waiting for ever.
struct ReinsertionLimits {
    int confirmationsWithMediumAway = 5;
    int questions = 20;
};

// Asks on out, reads answers from in, until a confirmation finds the written medium back (mismatch
// returns the empty string), a declining answer, the end of input, or a limit. A confirmation while
// mismatch says why the medium is not back prints that and asks again, as does an answer not
// understood. Giving up is said on out, with why, before returning.
ReinsertionOutcome AskForReinsertion(std::istream& in, std::ostream& out,
                                     const std::function<std::string()>& mismatch,
                                     const std::string& root, const ReinsertionLimits& limits = {});
