#pragma once

struct CliOptions;

// tindra-cli flash: checks the HEX file and the named ports, then updates every device at once,
// one worker process per port, each in a scratch directory of its own. Returns the exit code.
int runFlash(const CliOptions& options);
