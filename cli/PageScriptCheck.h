#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include "PageScript.h"

// Something in a page script that shows broken, or not as its writer meant it, in the wizard.
struct PageFinding {
    // Error: the wizard would show something broken or the flow cannot work. Warning: the wizard
    // goes on, but not as the script reads.
    enum class Severity { Error, Warning };

    Severity severity = Severity::Warning;
    // The section the finding is about; empty for a line outside any section.
    QString section;
    // The script's line; 0 when there is none (a missing section, a file that cannot be read).
    int line = 0;
    QString message;
};

// Findings in the order of the script's lines, those without a line last.
void SortFindings(QList<PageFinding>& findings);

// Where the wizard reads a script's sections and keys from: the first section of a name and the
// first key of a name within it. Names in any letter case.
class ScriptIndex {
public:
    explicit ScriptIndex(const QList<PageScriptLine>& lines);

    // The line of the section's header, or 0 when the script has none.
    int sectionLine(const QString& section) const;
    // The line of the key the wizard reads, or 0 when it reads none.
    int keyLine(const QString& section, const QString& key) const;

private:
    QHash<QString, int> Sections;
    QHash<QString, int> Keys;  // "section\nkey", in small letters
};

// What the script's text and the files it names show, before any page is laid out: names the
// wizard never reads, keys given twice, values it cannot take, pictures and driver installers
// that are missing, pictures of another size than the picture area, sections the flow needs.
// Files are looked for as the wizard looks for them when it runs from the script's folder; a
// driver installer the kit's build adds beside the script itself is taken as there.
// `kitBridges` ("vvvv:pppp") are the USB bridges the kit's devices carry: when the device name of
// each is known, USBMODEMNAME has to find one of them.
QList<PageFinding> CheckPageScriptText(const QString& scriptFile,
                                       const QList<PageScriptLine>& lines,
                                       const QStringList& kitBridges);

// The name between "\Device\" and the number in the names the ports of the bridge "vvvv:pppp"
// get ("Silabser"); empty for a bridge not known by its ids.
QString BridgeDeviceName(const QString& bridge);

// The names among `candidates` nearest to `name` in spelling (any letter case) when they are
// near enough to be a slip of the keyboard and few; empty otherwise.
QStringList NearestNames(const QString& name, const QStringList& candidates);
