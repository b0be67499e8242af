#pragma once

struct CliOptions;

// Updates the one device on options.ports for a parent invocation, in the current directory
// (its result file and traffic log live there), and reports to the parent on stdout in the
// worker protocol. The result also stands in "status.dat", as the flasher leaves it. Returns the
// process exit code: 0 when the device ended "OK", 1 otherwise.
int runWorker(const CliOptions& options);
