#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "PageScript.h"
#include "PageScriptCheck.h"

// How the wizard on this system reads a page script's bytes (DecodePageScript), in words.
struct ScriptEncoding {
    // "UTF-16LE with its byte-order mark", "UTF-8", "Windows-1252", ...
    QString name;
    // A byte-order mark says what the file is, so every system reads it the same.
    bool marked = false;
    // The file holds bytes beyond ASCII: without a mark, systems may read them differently.
    bool beyondAscii = false;
};

ScriptEncoding PageScriptEncoding(const QByteArray& bytes);

// A warning at the first line with letters beyond ASCII when the script has no mark: the Windows
// wizard reads such a script in the user's code page, so users elsewhere see other letters.
QList<PageFinding> CheckScriptEncoding(const ScriptEncoding& encoding,
                                       const QList<PageScriptLine>& lines);
