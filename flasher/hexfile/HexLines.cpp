/*
 * Walks the text once, feed to feed, copying each piece into its own string.
 */
#include "HexLines.h"

#include <string_view>

std::vector<std::string> SplitHexLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        // A last line without a feed keeps any trailing carriage return.
        if (end == std::string::npos) {
            end = text.size();
        } else if (end > start && text[end - 1] == '\r') {
            --end;
        }
        std::string line = text.substr(start, end - start);
        // The view stops at the first zero byte: "AB\0CD" shrinks from 5 to 2.
        line.resize(std::string_view(line.c_str()).size());
        lines.push_back(std::move(line));
        start = next;
    }
    return lines;
}
