#pragma once

#include <cstdio>

// For its lifetime, the console takes the program's UTF-8 text and its control sequences: on
// Windows the output code page becomes UTF-8 and virtual-terminal processing is switched on for
// standard output and error; the previous code page and modes are put back at the end. Elsewhere
// terminals do both already.
class ConsoleSession {
public:
    ConsoleSession();
    ~ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// Puts the console back as the session found it, at once; the session's end then does nothing
// more. For a program that must end before its destructors run (a closing console).
void RestoreConsole();

// Whether `out` is a terminal that takes control sequences (cursor moves for progress bars). Not
// so for a file or a pipe, nor for a Windows console that refused virtual-terminal processing:
// then plain lines.
bool ShowsControlSequences(std::FILE* out);
