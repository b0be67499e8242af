#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "PageScript.h"
#include "PageScriptCheck.h"

// How a page script's bytes are read, in words, and whether the Windows kit's build takes them.
struct ScriptEncoding {
    // "UTF-16LE with its byte-order mark", "UTF-8", "Windows-1252", ...
    QString name;
    // A byte-order mark says what the file is, so every system reads it the same.
    bool marked = false;
    // The file holds bytes beyond ASCII: without a mark, systems may read them differently.
    bool beyondAscii = false;
    // Why the Windows kit's build stops on the script, at line `buildStopsAt` (0: no line);
    // empty when it takes the script.
    QString buildStops;
    int buildStopsAt = 0;
};

// How the wizard on this system reads a page script's bytes (DecodePageScript).
ScriptEncoding PageScriptEncoding(const QByteArray& bytes);

// The first byte that does not belong to well-formed UTF-8 (the lead byte of a sequence that is cut
// short or malformed, where iconv stops too) and its line.
struct ByteNotUtf8 {
    int line = 0;
    unsigned char byte = 0;
};
std::optional<ByteNotUtf8> FirstByteNotUtf8(const QByteArray& bytes);

// The script's text and encoding as the kit shows it. A script without a byte-order mark is
// read in `namedEncoding` when one is named (an iconv name, as the Windows kit's build is given
// it), else as the wizard on this system reads it; either way `buildStops` says when the Windows
// kit's build would refuse it.
struct ScriptReading {
    ScriptEncoding encoding;
    QString text;
    // Read in the named encoding, not as the wizard reads the file itself.
    bool converted = false;
};
ScriptReading ReadPageScript(const QByteArray& bytes, const QString& namedEncoding);

// An error where the Windows kit's build stops on the script. Otherwise a warning at the first
// line with letters beyond ASCII when the script has no mark: the Windows wizard reads such a
// script in the user's code page, so users elsewhere see other letters.
QList<PageFinding> CheckScriptEncoding(const ScriptEncoding& encoding,
                                       const QList<PageScriptLine>& lines);
