// Where the program's own process lacks the rights to reach a card raw (on Windows, one that is
// not elevated), the quick check runs in a second instance of the program started with them
// (the system's own consent dialog grants them), which tells the first what it does line by
// line. Where the process may reach the card itself, no helper is needed.
#pragma once

#include <memory>
#include <optional>
#include <string>

// Whether this process must leave the quick check to a helper.
bool QuickCheckNeedsHelper();

// The asking side's end of a helper started for it.
class QuickCheckHelper {
  public:
    virtual ~QuickCheckHelper() = default;
    // Waits for the helper's next line and returns it without its line end; false once the
    // helper has ended (or its end of the channel has closed).
    virtual bool ReadLine(std::string* line) = 0;
};

// Starts program (this program where empty) as a helper that checks the card mounted at
// mountPoint; nothing when it could not be started (why in *why, also when the user refused it
// the rights).
std::unique_ptr<QuickCheckHelper> StartQuickCheckHelper(const std::string& mountPoint,
                                                        std::string* why,
                                                        const std::string& program = {});

// The helper's end: where it tells the process that started it.
class QuickCheckStarter {
  public:
    virtual ~QuickCheckStarter() = default;
    // False once the starter is gone (the check goes on regardless: it must put the card back).
    virtual bool SendLine(const std::string& line) = 0;
};

struct QuickCheckAssignment {
    std::string mountPoint;
    std::unique_ptr<QuickCheckStarter> starter;
};

// What this process was started to check as a helper, from its command line; nothing for a
// process started as the program itself. A helper whose starter cannot be reached has no
// starter, and must not check: nobody would learn what it did.
std::optional<QuickCheckAssignment> QuickCheckAssignedToThisProcess();
