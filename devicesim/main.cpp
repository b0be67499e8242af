/*
 * Parses the command line and runs the simulator; help ends with 0, a bad option with 2, and
 * otherwise run supplies the exit code.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "Options.h"
#include "Simulator.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const sim::ParsedOptions parsed = sim::parseOptions(args);
    if (parsed.help) {
        std::fputs(sim::helpText().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "devicesim: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    return sim::Simulator(parsed.options).run();
}
