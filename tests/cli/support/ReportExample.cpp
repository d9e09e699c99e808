// Writes the README's example report, a 4 GiB card that holds 1 GiB and wraps, to the file named.
#include <cstdio>

#include "cli/SvgReport.h"
#include "cli/support/ExampleReports.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: svg_report_example FILE.svg\n");
        return 2;
    }
    return WriteSvgReport(example_reports::WrappingCounterfeitOf4G(), argv[1]) ? 0 : 1;
}
