/*
 * Checks a page script against what the wizard reads from it and collects a finding for each
 * mismatch. CheckPageScriptText runs a Checker over the parsed lines: one pass in script order
 * judges sections, keys and page values, then checks over the whole script look for absent
 * sections, the modem name and the driver files. These rest on ScriptIndex, which records where
 * the first section and the first key of a name stand, because the wizard ignores repeats. The
 * findings come back in the order of the checks; SortFindings is a separate step that puts them in
 * line order.
 */
#include "PageScriptCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <vector>

#include "HTMLColorConversions.h"
#include "PagePicture.h"
#include "PageScriptNames.h"
#include "UsbBridgeNames.h"
#include "WizardLayout.h"
#include "tools.h"

namespace {

using Severity = PageFinding::Severity;

// The line feed between the two names keeps pairs apart that would otherwise run together, such as
// "ab" with "c" and "a" with "bc". The ScriptIndex constructor builds the same form by hand, so
// the two must change together or lookups find nothing.
QString keyOf(const QString& section, const QString& key) {
    return section.toLower() + QLatin1Char('\n') + key.toLower();
}

// Edits between two names in any letter case, a swap of two neighbours counting as one.
int editDistance(const QString& a, const QString& b) {
    const QString x = a.toLower();
    const QString y = b.toLower();
    const auto n = static_cast<std::size_t>(y.size());
    // d[i][j] is the distance between the first i letters of x and the first j letters of y. Row 0
    // and column 0 stand for an empty name, which costs one edit per letter of the other.
    std::vector<std::vector<int>> d(static_cast<std::size_t>(x.size()) + 1,
                                    std::vector<int>(n + 1));
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i][0] = static_cast<int>(i);
    }
    for (std::size_t j = 0; j <= n; ++j) {
        d[0][j] = static_cast<int>(j);
    }
    for (std::size_t i = 1; i < d.size(); ++i) {
        for (std::size_t j = 1; j <= n; ++j) {
            const bool same = x.at(qsizetype(i - 1)) == y.at(qsizetype(j - 1));
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            // Two neighbours swapped count as one edit on top of the prefixes before them. For
            // "lnie" against "line", d[3][3] is d[1][1] + 1 = 1, where single-letter edits alone
            // would give 2.
            if (i > 1 && j > 1 && x.at(qsizetype(i - 1)) == y.at(qsizetype(j - 2)) &&
                x.at(qsizetype(i - 2)) == y.at(qsizetype(j - 1))) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d.back().back();
}

// The lowest byte of a TColor is red and the third is blue, the reverse of the written form, so
// the bytes are put out from the lowest up: 0xC08040 becomes "#4080C0".
QString colorText(TColor color) {
    return QStringLiteral("#%1%2%3")
        .arg(color & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((color >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Empty when no name is near, so callers can append the result to their message without a test.
// Three names a, b and c read "; did you mean a, b or c?".
QString didYouMean(const QString& name, const QStringList& candidates) {
    QStringList nearest = NearestNames(name, candidates);
    if (nearest.isEmpty()) {
        return {};
    }
    const QString last = nearest.takeLast();
    return QStringLiteral("; did you mean %1?")
        .arg(nearest.isEmpty() ? last : nearest.join(QLatin1String(", ")) + " or " + last);
}

// Files the kit's build puts beside the script itself: a maker's source folder need not hold them.
const QStringList& kitAddedFiles() {
    static const QStringList files{QStringLiteral("usb-bridge-access.sh")};
    return files;
}

// Whether the wizard, looking for `pattern` in device names in capitals, finds a port named
// "\Device\<name><number>". The pattern may reach into the number.
bool findsDeviceNamed(const QString& pattern, const QString& name) {
    // Only the device name is put in capitals here. A pattern with small letters would not match,
    // which is why publicSettings reports such a pattern before it gets this far.
    const QString device = (QStringLiteral("\\Device\\") + name).toUpper();
    if (device.contains(pattern)) {
        return true;
    }
    // The port's number is not known here, so digits at the end of the pattern are taken as part
    // of it. For the name "Abc", the pattern "ABC0" is not contained in "\DEVICE\ABC", but without
    // its digit it ends that name, so it matches. A pattern of digits alone matches too, since
    // nothing is left to compare.
    qsizetype digits = pattern.size();
    while (digits > 0 && pattern.at(digits - 1) >= u'0' && pattern.at(digits - 1) <= u'9') {
        --digits;
    }
    return digits < pattern.size() && device.endsWith(pattern.left(digits));
}

// A section of the script as the wizard takes it.
enum class SectionKind { None, Public, Page, NotRead };

// Walks the lines once, with Section and Kind holding where in the script it is, so the meaning of
// a key line depends on the section lines handled before it. The checks of the whole script use
// only Index and Lines and do not depend on that state.
class Checker {
public:
    Checker(const QString& scriptFile, const QList<PageScriptLine>& lines,
            const QStringList& kitBridges)
        : Folder(QFileInfo(scriptFile).absolutePath()),
          Lines(lines),
          Index(lines),
          KitBridges(kitBridges) {}

    // Findings are appended as the checks meet them: those of the line pass in script order, then
    // missing sections, then the settings of "public", whose lines may lie far above.
    QList<PageFinding> run() {
        for (const PageScriptLine& line : Lines) {
            switch (line.kind) {
                case PageScriptLine::Kind::Section:
                    section(line);
                    break;
                case PageScriptLine::Kind::Key:
                    key(line);
                    break;
                case PageScriptLine::Kind::Other:
                    other(line);
                    break;
                case PageScriptLine::Kind::Blank:
                    break;
            }
        }
        missingSections();
        publicSettings();
        return Findings;
    }

private:
    void add(Severity severity, const QString& section, int line, const QString& message) {
        Findings.append({severity, section, line, message});
    }

    static QStringList knownSections() {
        return QStringList{pagescript::Public} + pagescript::MainPages() + pagescript::ErrorPages();
    }

    void section(const PageScriptLine& line) {
        Section = line.name;
        // The index holds the first line of each section name, so a section line with another
        // number is a repeat. Kind then becomes NotRead, and the key and other lines below it are
        // passed over in silence instead of each drawing a warning of its own.
        if (const int first = Index.sectionLine(line.name); first != line.number) {
            Kind = SectionKind::NotRead;
            add(Severity::Warning, Section, line.number,
                QStringLiteral("section given twice: the wizard reads only the first, at line %1; "
                               "nothing in this one")
                    .arg(first));
            return;
        }
        const QStringList known = knownSections();
        const auto it = std::find_if(known.begin(), known.end(), [&](const QString& name) {
            return name.compare(line.name, Qt::CaseInsensitive) == 0;
        });
        if (it == known.end()) {
            Kind = SectionKind::NotRead;
            add(Severity::Warning, Section, line.number,
                QStringLiteral("the wizard never reads this section") +
                    didYouMean(line.name, known));
            return;
        }
        // From here on the section goes by the wizard's own spelling, not the script's. The test
        // for Page2 in key() compares exactly and would miss a section written in other letter
        // case.
        Section = *it;
        Kind = *it == pagescript::Public ? SectionKind::Public : SectionKind::Page;
    }

    // The tests run from the outside in: a key outside any section, in a section that is not read,
    // unknown, or repeated is settled first, so a value is judged only where the wizard would take
    // it. A name starting with a semicolon is a comment line that happens to hold an equals sign.
    void key(const PageScriptLine& line) {
        if (line.name.startsWith(QLatin1Char(';'))) {
            return;
        }
        if (Kind == SectionKind::None) {
            add(Severity::Warning, {}, line.number,
                QStringLiteral("%1: outside any section, the wizard never reads it")
                    .arg(line.name));
            return;
        }
        if (Kind == SectionKind::NotRead) {
            return;
        }
        QStringList known =
            Kind == SectionKind::Public ? pagescript::PublicKeys() : pagescript::PageKeys();
        // The timeout is known in this one section only. Elsewhere it falls through to unknownKey,
        // which names the section it belongs in.
        if (Section == pagescript::Page2) {
            known << pagescript::Timeout_in_s;
        }
        const auto it = std::find_if(known.begin(), known.end(), [&](const QString& name) {
            return name.compare(line.name, Qt::CaseInsensitive) == 0;
        });
        if (it == known.end()) {
            add(Severity::Warning, Section, line.number, unknownKey(line.name, known));
            return;
        }
        // Looked up by section and key together, so the same key in two different sections is no
        // repeat. Only the first line's value is checked further.
        const int first = Index.keyLine(Section, *it);
        if (first != line.number) {
            add(Severity::Warning, Section, line.number,
                QStringLiteral("%1 given twice: the wizard reads the first, at line %2")
                    .arg(*it)
                    .arg(first));
            return;
        }
        // Values of "public" are left to publicSettings, which must also judge the defaults that
        // apply when a key is absent and so has no line to start from.
        if (Kind == SectionKind::Page) {
            pageValue(*it, line);
        }
    }

    // Called only for names that matched no known key. The two special cases come before the
    // general message because a suggestion would mislead there: "line11" is one edit from "line1",
    // though the real trouble is that a page has no such line.
    QString unknownKey(const QString& name, const QStringList& known) const {
        static const QRegularExpression lineKey(QStringLiteral("^line[0-9]+$"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (Kind == SectionKind::Page && lineKey.match(name).hasMatch()) {
            return QStringLiteral("%1: the wizard never reads it; a page has ten lines, %2 to %3")
                .arg(name, pagescript::LineKey(1), pagescript::LineKey(pagescript::PageLines));
        }
        if (Kind == SectionKind::Page &&
            name.compare(pagescript::Timeout_in_s, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("%1: the wizard reads it from [%2] only")
                .arg(name, pagescript::Page2);
        }
        return QStringLiteral("%1: the wizard never reads this key").arg(name) +
               didYouMean(name, known);
    }

    // Unlike a key, such a line is also reported before the first section; Section is still empty
    // then, so the finding names none.
    void other(const PageScriptLine& line) {
        if (Kind == SectionKind::NotRead || line.name.startsWith(QLatin1Char(';'))) {
            return;
        }
        add(Severity::Warning, Section, line.number,
            QStringLiteral("neither [section] nor key=value: the wizard passes over this line"));
    }

    // The key must come in the wizard's own spelling, as key() passes it, because it is compared
    // exactly. Keys with no branch here hold free text that needs no check.
    void pageValue(const QString& key, const PageScriptLine& line) {
        const QString& value = line.value;
        if (key == pagescript::PagePicture) {
            picture(value, line.number);
        } else if (key == pagescript::PanelColorRGB) {
            color(value, line.number);
        } else if (key == pagescript::nextpage) {
            nextPage(value, line.number);
        } else if (pagescript::IntegerPageKeys().contains(key)) {
            // The third argument is the number the wizard falls back to, used only in the message:
            // 1 for these keys, the timeout's own default below.
            integer(key, value, 1, line.number);
        } else if (key == pagescript::Timeout_in_s) {
            integer(key, value, pagescript::DefaultTimeout_in_s, line.number);
        }
    }

    // Relative paths are taken from the script's folder, not from the current directory, so the
    // result does not depend on where the program was started. An absolute path stays as it is.
    QString besideScript(const QString& path) const {
        return QDir::cleanPath(QDir(Folder).absoluteFilePath(LocalPathFromScript(path)));
    }

    // A missing file and one that cannot be loaded are errors, each with its own effect on the
    // page, and end the check. A wrong size is only a warning, since the picture still shows,
    // stretched.
    void picture(const QString& value, int line) {
        if (value.isEmpty()) {
            return;
        }
        const QString path = besideScript(value);
        if (!QFileInfo(path).isFile()) {
            add(Severity::Error, Section, line,
                QStringLiteral("%1 \"%2\": no such file (%3); the wizard keeps the picture of "
                               "the page before")
                    .arg(pagescript::PagePicture, value, QDir::toNativeSeparators(path)));
            return;
        }
        const PagePicture loaded = LoadPagePicture(path);
        if (!loaded.error.isEmpty()) {
            add(Severity::Error, Section, line,
                QStringLiteral("%1 \"%2\": the wizard cannot show it (%3) and stops laying out "
                               "the page with that message")
                    .arg(pagescript::PagePicture, value, loaded.error));
            return;
        }
        const QSize area(wizardlayout::ClientWidth, wizardlayout::UpperPanelHeight);
        if (loaded.image.size() != area) {
            add(Severity::Warning, Section, line,
                QStringLiteral("%1 \"%2\" is %3 x %4 pixels, the picture area %5 x %6: the "
                               "wizard stretches it to that size")
                    .arg(pagescript::PagePicture, value)
                    .arg(loaded.image.width())
                    .arg(loaded.image.height())
                    .arg(area.width())
                    .arg(area.height()));
        }
    }

    void color(const QString& value, int line) {
        static const QRegularExpression sixDigits(QStringLiteral("^#?[0-9A-Fa-f]{6}$"));
        // The hash sign is optional, and names are looked up in small letters. An empty value is
        // accepted without a finding.
        if (value.isEmpty() || sixDigits.match(value).hasMatch() ||
            HtmlColorNames().contains(value.toLower())) {
            return;
        }
        // The message shows the colour that ColorFromHtmlText really makes of the bad value, so
        // the maker sees the outcome and not only the complaint.
        add(Severity::Warning, Section, line,
            QStringLiteral("%1 \"%2\": neither six hexadecimal digits nor a colour name the "
                           "wizard knows; the panel becomes %3")
                    .arg(pagescript::PanelColorRGB, value, colorText(ColorFromHtmlText(value))) +
                didYouMean(value, HtmlColorNames()));
    }

    void nextPage(const QString& value, int line) {
        // Letter case and spaces around the value are evened out before the comparison, so a value
        // of spaces only counts as empty. The message shows both forms: the value as written and
        // the target as compared.
        const QString target = value.toUpper().trimmed();
        if (target.isEmpty()) {
            return;
        }
        for (int page = pagescript::FirstNextPage; page <= pagescript::LastNextPage; ++page) {
            if (target == pagescript::NextPageValue(page)) {
                return;
            }
        }
        add(Severity::Error, Section, line,
            QStringLiteral("%1 \"%2\": continue shows \"unknown nextpage:%3\" and stays; write "
                           "%4 to %5, or nothing for the page after")
                .arg(pagescript::nextpage, value, target,
                     pagescript::NextPageValue(pagescript::FirstNextPage),
                     pagescript::NextPageValue(pagescript::LastNextPage)));
    }

    void integer(const QString& key, const QString& value, int fallback, int line) {
        if (value.isEmpty() || ParseProfileInteger(value)) {
            return;
        }
        add(Severity::Warning, Section, line,
            QStringLiteral("%1 \"%2\": not a number; the wizard takes %3")
                .arg(key, value)
                .arg(fallback));
    }

    void missingSections() {
        for (const QString& section : pagescript::MainPages() + pagescript::ErrorPages()) {
            if (Index.sectionLine(section) == 0) {
                add(Severity::Error, section, 0,
                    QStringLiteral("missing: the flow lays this section out and would show an "
                                   "empty page without a title"));
            }
        }
    }

    // Where a setting of "public" stands: its key, else the section, else nowhere.
    int publicLine(const QString& key) const {
        const int line = Index.keyLine(pagescript::Public, key);
        return line != 0 ? line : Index.sectionLine(pagescript::Public);
    }

    void publicSettings() {
        // Null when the key is absent, which is not the same as an empty value: an absent key
        // means the default name, an empty one is an error.
        const PageScriptLine* modem = firstKey(pagescript::Public, pagescript::USBMODEMNAME);
        if (modem != nullptr && modem->value.isEmpty()) {
            add(Severity::Error, pagescript::Public, modem->number,
                QStringLiteral("%1 is empty: no device name contains it as the wizard looks, so "
                               "the device is never found")
                    .arg(pagescript::USBMODEMNAME));
        } else if (modem != nullptr && modem->value != modem->value.toUpper()) {
            add(Severity::Error, pagescript::Public, modem->number,
                QStringLiteral("%1 \"%2\" has small letters: device names are compared in "
                               "capitals, so it never matches; write %3")
                    .arg(pagescript::USBMODEMNAME, modem->value, modem->value.toUpper()));
        } else {
            // Reached when the key is absent or its value is not empty and has no small letters.
            // One wrong name thus gives one finding, and the bridges are compared only with a
            // pattern that could match.
            bridges(modem);
        }
        driver(pagescript::USBDRIVER64, pagescript::DefaultUSBDRIVER64);
        driver(pagescript::USBDRIVER32, pagescript::DefaultUSBDRIVER32);
    }

    // The modem name against the device names of the kit's bridges. A bridge whose name is not
    // known may be the one it finds, so then nothing is said.
    void bridges(const PageScriptLine* modem) {
        if (KitBridges.isEmpty()) {
            return;
        }
        const QString pattern = modem != nullptr ? modem->value : pagescript::DefaultUSBMODEMNAME;
        QStringList named;
        QStringList suggested;
        for (const QString& bridge : KitBridges) {
            const QString name = BridgeDeviceName(bridge);
            // One bridge that matches, or one with no known name, ends the whole check without a
            // finding; the names collected so far are dropped. The warning below is therefore
            // reached only when every bridge is known and none matches.
            if (name.isEmpty() || findsDeviceNamed(pattern, name)) {
                return;
            }
            named << QStringLiteral("%1 is \\Device\\%2<n>").arg(bridge, name);
            // Bridges that share a device name yield one suggestion, so the advice does not read
            // "write ABC or ABC".
            if (!suggested.contains(name.toUpper())) {
                suggested << name.toUpper();
            }
        }
        const QString what =
            modem != nullptr ? QStringLiteral("%1 \"%2\"").arg(pagescript::USBMODEMNAME, pattern)
                             : QStringLiteral("%1 (not given, so \"%2\")")
                                   .arg(pagescript::USBMODEMNAME, pattern);
        add(Severity::Warning, pagescript::Public, publicLine(pagescript::USBMODEMNAME),
            QStringLiteral("%1 is in no device name of the kit's USB bridges (%2): the wizard "
                           "would never find the device; write %3")
                .arg(what, named.join(QLatin1String(", ")), suggested.join(QLatin1String(" or "))));
    }

    void driver(const QString& key, const QString& fallback) {
        const PageScriptLine* named = firstKey(pagescript::Public, key);
        const QString name = named != nullptr ? named->value : fallback;
        const QString path = besideScript(name);
        // An empty name counts as missing whatever path it leads to. For a file that the kit's
        // build adds, the name is compared after cleaning, so a leading "./" makes no difference.
        if (!name.isEmpty() &&
            (QFileInfo(path).isFile() ||
             kitAddedFiles().contains(QDir::cleanPath(LocalPathFromScript(name))))) {
            return;
        }
        const QString what = named != nullptr
                                 ? QStringLiteral("%1 \"%2\"").arg(key, name)
                                 : QStringLiteral("%1 (not given, so \"%2\")").arg(key, name);
        add(Severity::Error, pagescript::Public, publicLine(key),
            QStringLiteral("%1: no such file beside the script (%2); page 1 would show %3")
                .arg(what, QDir::toNativeSeparators(path), pagescript::missing_driver_file));
    }

    // The pointer leads into Lines and is good only while that list lives unchanged. Number 0
    // means the key is not in the script and gives null.
    const PageScriptLine* firstKey(const QString& section, const QString& key) const {
        const int number = Index.keyLine(section, key);
        const auto it = std::find_if(Lines.begin(), Lines.end(), [&](const PageScriptLine& line) {
            return line.number == number;
        });
        return number != 0 && it != Lines.end() ? &*it : nullptr;
    }

    const QString Folder;
    // A reference, not a copy: the caller's list must outlive the Checker.
    const QList<PageScriptLine>& Lines;
    const ScriptIndex Index;
    const QStringList KitBridges;
    QList<PageFinding> Findings;
    // Empty before the first section line. For a section the wizard reads it is the wizard's
    // spelling, for others the name as written.
    QString Section;
    SectionKind Kind = SectionKind::None;
};

}  // namespace

void SortFindings(QList<PageFinding>& findings) {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const PageFinding& a, const PageFinding& b) {
                         const auto order = [](int line) {
                             return line == 0 ? std::numeric_limits<int>::max() : line;
                         };
                         return order(a.line) < order(b.line);
                     });
}

ScriptIndex::ScriptIndex(const QList<PageScriptLine>& lines) {
    QString section;
    // True only inside the first section of a name. Keys before any section and keys in a repeated
    // one are not indexed, so a key that stands only in the second copy counts as absent.
    bool reading = false;
    for (const PageScriptLine& line : lines) {
        if (line.kind == PageScriptLine::Kind::Section) {
            section = line.name.toLower();
            reading = !Sections.contains(section);
            if (reading) {
                Sections.insert(section, line.number);
            }
        } else if (line.kind == PageScriptLine::Kind::Key && reading) {
            const QString key = section + QLatin1Char('\n') + line.name.toLower();
            // The first line of a key wins; overwriting it would make the repeat look like the one
            // the wizard reads.
            if (!Keys.contains(key)) {
                Keys.insert(key, line.number);
            }
        }
    }
}

// Returns 0 for a section that is not there, which callers take as "absent".
int ScriptIndex::sectionLine(const QString& section) const {
    return Sections.value(section.toLower());
}

int ScriptIndex::keyLine(const QString& section, const QString& key) const {
    return Keys.value(keyOf(section, key));
}

QList<PageFinding> CheckPageScriptText(const QString& scriptFile,
                                       const QList<PageScriptLine>& lines,
                                       const QStringList& kitBridges) {
    // The Checker holds a reference to the lines but lives only for this expression, so the
    // reference cannot outlast the list.
    return Checker(scriptFile, lines, kitBridges).run();
}

QString BridgeDeviceName(const QString& bridge) {
    // A bridge is written as two ids with a colon between. Any other number of parts gives an
    // empty name, the same answer as for an unknown bridge, and the caller then says nothing about
    // the modem name.
    const QStringList ids = bridge.split(u':');
    if (ids.size() != 2) {
        return {};
    }
    const auto known = usbbridges::knownBridge(ids[0].toStdString(), ids[1].toStdString());
    return known
               ? QString::fromLatin1(known->deviceName.data(), qsizetype(known->deviceName.size()))
               : QString();
}

QStringList NearestNames(const QString& name, const QStringList& candidates) {
    // Up to one slip in three letters, at least one; a few names equally near are all named.
    constexpr qsizetype MostNamed = 3;
    const int reach = std::max(1, static_cast<int>(name.size()) / 3);
    QStringList nearest;
    int best = reach + 1;
    for (const QString& candidate : candidates) {
        const int distance = editDistance(name, candidate);
        if (distance < best) {
            best = distance;
            // A nearer name throws away those found so far, and an equally near one joins them, in
            // the order of the candidates.
            nearest = QStringList{candidate};
        } else if (distance == best) {
            nearest << candidate;
        }
    }
    // More than three equally near names would tell the reader little, so then none is given.
    return nearest.size() <= MostNamed ? nearest : QStringList();
}
