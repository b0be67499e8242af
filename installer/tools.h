#pragma once

#include <QString>
#include <QStringList>

// Code of the running Windows version in the version table: 0 "Unknown", 1 "Win95", 2 "Win98",
// 3 "Win98SE", 4 "WinMe", 5 "WinNT", 6 "Win2K", 7 "WinXP", 8 "WinVista", 9 "Win7", 10 "Win8" (also
// every later version, which reports itself as 6.2). Other systems read as the newest code.
int WindowsVersionCode();

// Whether the machine's native processor architecture is x64, whatever this program was built for.
bool NativeIs64Bit();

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
