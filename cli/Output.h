#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Writes `text` as UTF-8 and flushes at once, so that lines on stdout and stderr keep their order
// when both go to one terminal or file.
inline void print(std::FILE* out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), out);
    std::fflush(out);
}
