#include "Console.h"

#include <unistd.h>

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

bool ShowsControlSequences(std::FILE* out) {
    return isatty(fileno(out)) != 0;
}
