/*
 * Writes the result text to a file and tries a second folder when the first attempt fails. The
 * first function's answer decides whether the fallback is asked for at all.
 */
#include "StatusFile.h"

#include <cstring>
#include <fstream>
#include <system_error>

bool WriteStatusFile(const std::filesystem::path& file, const char* text) {
    bool written = false;
    {
        // Binary mode: the reader compares the whole content, so no line ending may be added.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            return false;
        }
        out.write(text, static_cast<std::streamsize>(std::strlen(text)));
        // Closing flushes the buffered text, so a full disk may show only here; the stream's state
        // is read afterwards.
        out.close();
        written = !out.fail();
    }
    std::error_code ignored;
    // The stream is closed by now, and a path that names something other than a regular file is
    // left alone.
    if (!written && std::filesystem::is_regular_file(file, ignored)) {
        std::filesystem::remove(file, ignored);
    }
    return written;
}

void WriteStatus(const char* text, const std::function<std::filesystem::path()>& fallback) {
    if (WriteStatusFile(status::FileName, text) || !fallback) {
        return;
    }
    const std::filesystem::path folder = fallback();
    if (!folder.empty()) {
        WriteStatusFile(folder / status::FileName, text);
    }
}
