/*
 * Turns the program's arguments into a CliOptions and supplies the help text that describes them.
 * The first argument picks the command, the rest are read one option at a time, and which options
 * are accepted depends on that command. Requirements that can only be judged with the options all
 * read, such as a port for flash, are checked last. Reading stops at the first problem, whose
 * message is returned in the result's error field; nothing is printed or thrown here. A caller
 * must therefore look at that field before using the others, which may be only partly filled.
 */
#include "CliOptions.h"

#include "KitBridges.h"
#include "PortNames.h"

#include <optional>

namespace {

// Relies on comNumber giving 0 for text that is no port name; the number itself is dropped, since
// the options keep ports by name.
bool validPortName(const QString& name) {
    return portnames::comNumber(name.toStdString()) != 0;
}

// Good for a single run: the reading position and the error are members that are not reset, so a
// second run on the same object would start where the first one stopped.
class Parser {
public:
    explicit Parser(const QStringList& arguments) : Arguments(arguments) {}

    CliOptions run() {
        CliOptions options;
        if (Arguments.isEmpty()) {
            options.error = QStringLiteral("no command given");
            return options;
        }
        const QString command = Arguments.first();
        // Returns at once, so whatever follows the help command is not looked at and cannot cause
        // an error.
        if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
            command == QLatin1String("help")) {
            options.command = CliOptions::Command::Help;
            return options;
        }
        if (command == QLatin1String("flash")) {
            options.command = CliOptions::Command::Flash;
        } else if (command == QLatin1String("ports")) {
            options.command = CliOptions::Command::Ports;
        } else if (command == QLatin1String("check")) {
            options.command = CliOptions::Command::Check;
        } else if (command == QLatin1String("pages")) {
            options.command = CliOptions::Command::Pages;
        } else if (command == QLatin1String("records")) {
            options.command = CliOptions::Command::Records;
            // The word push counts only directly after records. The extra step here and the common
            // one below put Position at 2, past both words; for other commands it is 1. In
            // "records --json push" the last word is read as an option and refused as unknown.
            if (Arguments.size() > 1 && Arguments.at(1) == QLatin1String("push")) {
                options.command = CliOptions::Command::RecordsPush;
                ++Position;
            }
        } else if (command == QLatin1String(WorkerCommand)) {
            options.command = CliOptions::Command::Worker;
        } else {
            options.error = QStringLiteral("unknown command \"%1\"").arg(command);
            return options;
        }
        Position += 1;
        // Every call to option() consumes at least the argument it starts at, so the loop ends; an
        // error ends it early and keeps the first message from being overwritten by a later one.
        while (Position < Arguments.size() && Error.isEmpty()) {
            option(options);
        }
        // Skipped after an error, so that "flash --port" complains about the missing value and not
        // about having no port.
        if (Error.isEmpty()) {
            complete(options);
        }
        options.error = Error;
        return options;
    }

private:
    // Reads one option, and its value if it takes one. Each branch tests the name together with
    // the commands that accept it, so an option that belongs to another command falls through to
    // the final error.
    void option(CliOptions& options) {
        // Position moves past the name before anything else, because value() expects it to stand
        // on the argument after the name.
        QString name = Arguments.at(Position++);
        // Without this reset, the value of an earlier "--name=value" would be taken for the
        // current option too.
        Inline.reset();
        // Splits at the first equals sign only, so "--hex=a=b.hex" gives the name --hex and the
        // value "a=b.hex". Arguments with a single dash are left whole.
        if (const qsizetype equals = name.indexOf(u'=');
            name.startsWith(QLatin1String("--")) && equals > 0) {
            Inline = name.mid(equals + 1);
            name.truncate(equals);
        }
        const bool flash = options.command == CliOptions::Command::Flash;
        const bool worker = options.command == CliOptions::Command::Worker;
        const bool check = options.command == CliOptions::Command::Check;
        const bool pages = options.command == CliOptions::Command::Pages;
        const bool records = options.command == CliOptions::Command::Records;
        const bool push = options.command == CliOptions::Command::RecordsPush;
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            // Replaces the command already chosen, so complete() demands nothing more: "flash
            // --help" is accepted without a port.
            options.command = CliOptions::Command::Help;
        } else if (name == QLatin1String("--port") && (flash || worker)) {
            const QString port = value(name);
            // Leaves before the name check, which would otherwise replace "needs a value" with a
            // complaint about an empty port name.
            if (!Error.isEmpty()) {
                return;
            }
            if (!validPortName(port)) {
                Error = QStringLiteral(
                            "--port: \"%1\" is not a port name (COM1 to COM256, in "
                            "capitals)")
                            .arg(port);
            } else if (options.ports.contains(port)) {
                Error = QStringLiteral("--port: %1 is named twice").arg(port);
            } else {
                options.ports << port;
            }
        } else if (name == QLatin1String("--bridge") && (flash || pages)) {
            const QString bridges = value(name);
            if (Error.isEmpty()) {
                // AddKitBridges answers with the reason for a refusal, or with empty text when the
                // list is accepted. Repeated --bridge options all pass the same options.bridges,
                // which is how they add up.
                if (const QString wrong = AddKitBridges(bridges, options.bridges);
                    !wrong.isEmpty()) {
                    Error = QStringLiteral("--bridge: ") + wrong;
                }
            }
        } else if (name == QLatin1String("--hex") && (flash || worker || check)) {
            // The plain text options from here on overwrite their field, so when one is repeated
            // the last value wins. If value() fails, the empty text stored here does no harm, as
            // the error already ends the parse.
            options.hexFile = value(name);
        } else if (name == QLatin1String("--log") && (flash || worker)) {
            options.logFile = value(name);
        } else if (name == QLatin1String("--script") && pages) {
            options.script = value(name);
        } else if (name == QLatin1String("--out") && pages) {
            options.out = value(name);
        } else if (name == QLatin1String("--encoding") && pages) {
            options.encoding = value(name);
        } else if (name == QLatin1String("--record") && (flash || records || push)) {
            options.record = value(name);
        } else if (name == QLatin1String("--station") && (flash || records)) {
            options.station = value(name);
        } else if (name == QLatin1String("--operator") && flash) {
            options.operatorName = value(name);
        } else if (name == QLatin1String("--since") && records) {
            options.since = value(name);
        } else if (name == QLatin1String("--firmware") && records) {
            options.firmware = value(name);
        } else if (name == QLatin1String("--device") && records) {
            options.device = value(name);
        } else if (name == QLatin1String("--report") && records) {
            options.report = value(name);
        } else if (name == QLatin1String("--csv") && !Inline && records) {
            // The test on Inline makes a switch refuse a value: "--csv=yes" matches no branch and
            // is reported as unknown.
            options.csv = true;
        } else if (name == QLatin1String("--json") && !Inline &&
                   (flash || check || pages || records)) {
            options.json = true;
        } else if (name == QLatin1String("--quiet") && !Inline && flash) {
            options.quiet = true;
        } else {
            // No value was consumed on this path, so Position - 1 is still the option itself,
            // quoted as typed with any "=value" part. "ports --json" ends here as well, reported
            // as unknown for ports. Passing both texts in one arg() call keeps a "%2" typed by the
            // user from being filled in.
            Error = QStringLiteral("unknown option \"%1\" for %2")
                        .arg(Arguments.at(Position - 1), Arguments.first());
        }
    }

    // Takes the value from behind the equals sign if there was one, else from the next argument.
    // Failure is reported through Error, not through the returned text, so a caller that goes on
    // to use the value has to test Error first.
    QString value(const QString& name) {
        if (Inline) {
            // "--hex=" names an option but gives it nothing, which counts as a missing value just
            // like "--hex" at the end of the line.
            if (Inline->isEmpty()) {
                Error = QStringLiteral("%1 needs a value").arg(name);
            }
            return *Inline;
        }
        // A following argument that starts with a dash is taken for the next option, so "--hex
        // --json" reports that --hex has no value. A value that really starts with a dash has to
        // be joined on, as in "--out=-preview".
        if (Position >= Arguments.size() || Arguments.at(Position).startsWith(u'-')) {
            Error = QStringLiteral("%1 needs a value").arg(name);
            return {};
        }
        return Arguments.at(Position++);
    }

    // Checks what no single option can decide, once all of them are read. The options are const
    // here: this step can refuse them through Error but does not fill in defaults.
    void complete(const CliOptions& options) {
        switch (options.command) {
            case CliOptions::Command::Flash:
                if (options.ports.isEmpty()) {
                    Error = QStringLiteral("flash needs at least one --port");
                }
                break;
            case CliOptions::Command::Worker:
                // Refuses none as well as several; the port list is the same one that flash fills
                // with as many ports as are named.
                if (options.ports.size() != 1) {
                    Error = QStringLiteral("a worker updates exactly one port");
                }
                break;
            case CliOptions::Command::Check:
                if (options.hexFile.isEmpty()) {
                    Error = QStringLiteral("check needs --hex FILE");
                }
                break;
            case CliOptions::Command::Records:
                if (options.json && options.csv) {
                    Error = QStringLiteral("records takes --json or --csv, not both");
                }
                break;
            // Naming the commands without requirements, instead of using a default branch, lets a
            // compiler that checks switches over enumerations point out a newly added command that
            // is not handled here.
            case CliOptions::Command::Help:
            case CliOptions::Command::Ports:
            case CliOptions::Command::Pages:
            case CliOptions::Command::RecordsPush:
                break;
        }
    }

    // Held by reference, so the list has to outlive the parser.
    const QStringList& Arguments;
    // Index of the next argument not yet consumed.
    qsizetype Position = 0;
    // Unset means the option had no equals sign; set but empty means "--name=" was typed. The
    // switches and value() depend on that difference.
    std::optional<QString> Inline;
    // Empty as long as the parse is going well; any text in it stops the reading loop and becomes
    // the result's error.
    QString Error;
};

}  // namespace

// A fresh parser for each call, so no position or error carries over from an earlier command line.
CliOptions parseCommandLine(const QStringList& arguments) {
    return Parser(arguments).run();
}

// Builds the text on each call because it names the built-in bridges, which are asked for at run
// time; with none built in, the help says "none".
QString helpText() {
    const QStringList bridges = BuiltInKitBridges();
    const QString builtIn =
        bridges.isEmpty() ? QStringLiteral("none") : bridges.join(QLatin1String(", "));
    // Written by hand apart from the bridge list, so a change to which command takes which option
    // in Parser::option() has to be repeated here. The worker command is accepted by the parser
    // but not described in this text.
    const QString text = QStringLiteral(
        "usage: tindra-cli COMMAND [options]\n"
        "\n"
        "Updates the firmware of serial-attached devices, several at once, with the same\n"
        "bootloader link and result texts as the Tindra flasher.\n"
        "\n"
        "commands:\n"
        "  flash --port COMn [--port COMm ...] [--hex FILE] [--json] [--log FILE] [--quiet]\n"
        "        [--record TARGET] [--station NAME] [--operator NAME] [--bridge VID:PID]\n"
        "      Updates the device on each named port, all of them at once, each on its own.\n"
        "      --hex FILE   write this Intel HEX file instead of the firmware built in; the\n"
        "                   whole file is checked before anything is sent to a device\n"
        "      --json       print one JSON object with every device and a summary on stdout;\n"
        "                   progress then goes to stderr\n"
        "      --log FILE   record the serial traffic of each port in FILE.COMn\n"
        "      --quiet      no progress, only the results\n"
        "      --record TARGET  keep a record of each device's update: an SQLite file\n"
        "                   (created when missing) or postgresql://user@host:port/database;\n"
        "                   default: the environment variable TINDRA_RECORD, else no record\n"
        "      --station NAME   the station in the records (default: the host name)\n"
        "      --operator NAME  the operator in the records\n"
        "      --bridge VID:PID a USB bridge the kit's devices carry, beside those built in;\n"
        "                   repeatable, or several joined by commas. A record keeps the\n"
        "                   bridge's ids, serial number and socket as the device's only for\n"
        "                   the kit's bridges: another (a cable's) is named in the report\n"
        "                   and left out of the record. Built in: %1\n"
        "  records [--record TARGET] [--since WHEN] [--station NAME] [--firmware NAME]\n"
        "          [--device SERIAL] [--json | --csv] [--report FILE.html]\n"
        "      Summarises the update records: updates by firmware and result, failure rate,\n"
        "      median and 95th-percentile time, by station; first-pass yield (devices whose\n"
        "      first attempt ended OK) and retries, by station and slot.\n"
        "      --since WHEN     from this UTC date or time (2026-12-01, 2026-12-01T08:00) or\n"
        "                       the last days or hours (7d, 12h)\n"
        "      --firmware NAME  the firmware's file name or SHA-256 (or its beginning)\n"
        "      --device SERIAL  one device's history, oldest first, by its USB bridge's\n"
        "                       serial or VID:PID:SERIAL\n"
        "      --json, --csv    the rows (and with --json the summary) for other tools\n"
        "      --report FILE    one self-contained HTML page with the summary and charts\n"
        "  records push [--record TARGET]\n"
        "      Writes the records that could not reach the target and wait in the spool.\n"
        "  ports\n"
        "      Lists the serial ports of this machine: kernel name, COM name, device path,\n"
        "      whether this user may open it (by its access rights; no port is opened) and\n"
        "      the USB bridge behind it (ids, serial number, socket).\n"
        "  check --hex FILE [--json]\n"
        "      Reads an Intel HEX file with the flasher's rules: records, address ranges,\n"
        "      gaps, and the first line refused with its reason. Touches no device.\n"
        "  pages [--script FILE] [--out DIR] [--encoding NAME] [--bridge VID:PID] [--json]\n"
        "      Checks a page script of the wizard and lays out every page with the wizard's\n"
        "      own code, without a device or a display. Errors (the wizard would show\n"
        "      something broken, the flow cannot work or the Windows kit's build stops) and\n"
        "      warnings, each with its line.\n"
        "      --script FILE  the page script; default: the installed kit's, else\n"
        "                     installer.ini in this folder\n"
        "      --out DIR      one picture of each page, as the wizard shows it\n"
        "      --encoding NAME\n"
        "                     the encoding of a script without a byte-order mark that is\n"
        "                     not UTF-8 (iconv's name, e.g. windows-1250), as the Windows\n"
        "                     kit's build is given it (-DTINDRA_PAGE_SCRIPT_ENCODING)\n"
        "      --bridge VID:PID\n"
        "                     a USB bridge the kit's devices carry, instead of those built\n"
        "                     in; repeatable, or several joined by commas. A USBMODEMNAME\n"
        "                     that finds none of their device names is a warning\n"
        "      --json         the findings, the bridges and the pages as one JSON object\n"
        "\n"
        "Progress: a bar per device on a terminal (erase, then write, with bytes and rate);\n"
        "plain lines when the output is not a terminal.\n"
        "\n"
        "Result of each device: the flasher's texts, \"OK\" or for example \"Error during\n"
        "erasing\", \"I can't find the bootloader\", \"Kestrune reset error\".\n"
        "\n"
        "exit codes:\n"
        "  0  every device ended \"OK\" (check: the file is accepted)\n"
        "  1  some devices did not end \"OK\"\n"
        "  2  bad command line\n"
        "  3  the HEX file cannot be read or is refused (nothing was sent)\n"
        "  4  a named port does not exist, may not be opened by this user or is held by\n"
        "     another program (nothing was sent to any device)\n"
        "  5  the run could not be carried out (internal error)\n"
        "  6  pages: the page script cannot be read or has errors\n"
        "  7  the record target or the spool cannot be used (nothing was sent to any\n"
        "     device)\n"
        "  8  a device's record could be neither written nor spooled (the report names\n"
        "     the device); wins over 1\n"
        "  9  the run was stopped and a device was cut off in its update; wins over all\n"
        "\n"
        "stopping a flash: the first Ctrl+C lets the running updates finish (a stopped\n"
        "update leaves its device erased); a second Ctrl+C, Ctrl+Break, closing the\n"
        "console or SIGTERM stops them now, each such device reported as interrupted\n"
        "\n"
        "examples:\n"
        "  tindra-cli flash --port COM33\n"
        "  tindra-cli flash --port COM33 --port COM34 --hex device-2.4.hex --json > run.json\n"
        "  tindra-cli check --hex device-2.4.hex\n"
        "  tindra-cli ports\n"
        "  tindra-cli pages --script my-kit/installer.ini --out preview\n");
    // Fills the single %1 in the --bridge paragraph. Another percent sign followed by a digit in
    // the text above would also count as a place marker for arg().
    return text.arg(builtIn);
}
