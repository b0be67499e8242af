#include "StatusFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void WriteStatus(const char* text) {
    // Binary mode: the reader compares the whole content, so no line ending may be added.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(status::FileName, "wb"));
    if (!file) {
        return;
    }
    std::fwrite(text, 1, std::strlen(text), file.get());
}
