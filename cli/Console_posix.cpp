#include "Console.h"

#include <unistd.h>

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

// Terminals keep no state of the program's here.
void RestoreConsole() {}

bool ShowsControlSequences(std::FILE* out) {
    return isatty(fileno(out)) != 0;
}
