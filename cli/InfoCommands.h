#pragma once

struct CliOptions;

// tindra-cli ports: the serial device map as this machine sees it. Returns the exit code.
int runPorts(const CliOptions& options);

// tindra-cli check: an Intel HEX file read with the flasher's rules. Returns the exit code.
int runCheck(const CliOptions& options);
