#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The wizard's page script: an INI file read by the private-profile rules the scripts are written
// for. Nothing is cached: every value comes from the file as it is at the moment it is asked for,
// so a page is laid out from the script as it stands when the page is entered. A file that does
// not exist reads as one in which every key is missing.
class PageScript {
public:
    // Values longer than this are cut.
    static constexpr int MaxValueLength = 2047;

    explicit PageScript(QString fileName);

    const QString& FileName() const { return File; }

    // The value of `ident` in `section` (names in any letter case), blanks around it and one
    // pair of enclosing quotation marks removed; `fallback` when the key is missing.
    QString ReadString(const QString& section, const QString& ident, const QString& fallback) const;

    // The value read as an integer ("0x.." of more than two characters and "$.." are hexadecimal,
    // anything else signed decimal); `fallback` when the key is missing, empty or malformed.
    int ReadInteger(const QString& section, const QString& ident, int fallback) const;

    // The value as ReadString finds it, or nothing when the key is missing.
    std::optional<QString> Value(const QString& section, const QString& ident) const;

private:
    QString File;
};

// One line of a page script as the reader sees it.
struct PageScriptLine {
    // Other: a line that is neither a section nor a key; the reader passes over it.
    enum class Kind { Blank, Section, Key, Other };

    Kind kind = Kind::Other;
    // Counted from 1 as an editor counts lines (CR LF is one line break).
    int number = 0;
    // The section's or the key's name, blanks around it removed; the text of any other line.
    QString name;
    // A key's value as ReadString returns it.
    QString value;
};

// Every line of a script's text, as the reader takes it. ReadString finds its values by the same
// rules: the first section of a name, and the first key of a name within it, count.
QList<PageScriptLine> PageScriptLines(const QString& text);

// The script's text: UTF-16 behind its byte-order mark, UTF-8 behind its own; otherwise the
// system's ANSI code page on Windows, and elsewhere UTF-8, falling back to Windows-1252 for a file
// that is not valid UTF-8, as scripts written on Windows are.
QString DecodePageScript(const QByteArray& bytes);

// An integer in the forms ReadInteger takes; nothing when the text is not one.
std::optional<int> ParseProfileInteger(const QString& text);

// The page script of the program at `programPath`: on Windows the first ".exe" (in any letter
// case) of the program's file name replaced by ".ini", elsewhere ".ini" appended to the program's
// file name.
QString PageScriptPath(const QString& programPath);

// The Windows rule alone: the first ".exe" of the file name, in any letter case, replaced by
// ".ini"; the folders stay as they are.
QString ReplaceFirstExeByIni(const QString& programPath);
