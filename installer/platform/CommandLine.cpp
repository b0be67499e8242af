/*
 * Gathers arguments in one pass from left to right: blanks are skipped, then characters are taken
 * until a blank outside quotes or the end of the text. A quote left open therefore runs to the
 * end.
 */
#include "CommandLine.h"

namespace platform {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (;;) {
        while (i < n && isBlank(text[i])) {
            ++i;
        }
        if (i == n) {
            return arguments;
        }
        std::string argument;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(text[i]))) {
            std::size_t backslashes = 0;
            while (i < n && text[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && text[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote: 3 / 2 = 1,
                // remainder 1.
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && i + 1 < n && text[i + 1] == '"') {
                    argument += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, '\\');
                // After backslashes the next character goes back to the loop condition, since it
                // may be a blank that ends the argument.
                if (backslashes == 0) {
                    argument += text[i];
                    ++i;
                }
            }
        }
        arguments.push_back(std::move(argument));
    }
}

}  // namespace platform
