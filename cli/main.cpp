// vexlorn-cli: the card test on a terminal. Fills ROOT with test files, has the user eject and
// re-insert the medium, verifies, prints the verdict and removes the test files; or, with --quick,
// checks the card's raw device in under a minute and puts it back as it was.
#include <cstdio>
#include <string>
#include <variant>

#include "cli/CommandLineRun.h"
#include "cli/Options.h"
#include "cli/QuickCheckRun.h"

int main(int argc, char** argv) {
    auto parsed = ParseCliOptions(argc, argv);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "vexlorn-cli: %s（vexlorn-cli --help 查看用法）\n", error->c_str());
        return 2;
    }
    const CliOptions& options = std::get<CliOptions>(parsed);
    if (options.help) {
        std::fputs(kCliUsage, stdout);
        return 0;
    }
    return options.quick ? RunQuickCheckCommand(options) : RunCardTest(options);
}
