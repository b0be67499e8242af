#pragma once

#include "CliOptions.h"

// tindra-cli pages [--script FILE] [--out DIR] [--json]: checks a page script and lays out every
// page on the wizard's page view, never shown. `program` is argv[0]. It makes the program's
// application object itself (a widgets one: on the offscreen platform, on Windows on the
// system's own), so it runs before any other. Returns the exit code.
int runPages(const char* program, const CliOptions& options);
