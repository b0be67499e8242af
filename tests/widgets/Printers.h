#pragma once

#include <QString>

#include <ostream>

// Readable failure messages and test names for Qt texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
