#pragma once

#include <QString>
#include <QStringList>

// Collapses doubled backslashes in a Windows path to single ones; a network path keeps its two
// leading backslashes. Runs of three become two first, so "C:\Kit\\" + "\" ends in one.
QString CollapseBackslashes(const QString& path);

// The text after the first occurrence of `separator`, or empty when it does not occur.
QString TextAfterSeparator(const QString& text, const QString& separator);

// A path written in a page script, as this system's file functions take it. Scripts are written
// with backslashes; where the folder separator is "/", a backslash is one too.
QString LocalPathFromScript(const QString& path);

// Splits a text into lines the way a memo takes its text: a line ends at CR LF, CR or LF, and a
// line break at the very end starts no further line.
QStringList TextToLines(const QString& text);
