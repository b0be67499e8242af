#pragma once

#include "ResultTexts.h"

// Creates or truncates "status.dat" in the current directory and writes `text` without a line
// ending. A file that cannot be written is not reported: the run goes on as before.
void WriteStatus(const char* text);
