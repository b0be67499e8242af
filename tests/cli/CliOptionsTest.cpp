// The command line: which command it names, and what is wrong with it when it is refused.

#include <gtest/gtest.h>

#include "CliOptions.h"

namespace {

// The arguments come without the program's name, so the first one is the command. The error is
// checked ahead of the fields and streamed on failure, so that a refused form shows its reason. A
// value is given both as the next argument and after an equals sign, and both forms must fill the
// same fields.
TEST(CliOptions, AcceptsTheDocumentedForms) {
    const CliOptions flash = parseCommandLine({"flash", "--port", "COM3", "--port=COM12", "--hex",
                                               "a.hex", "--json", "--log=t", "--quiet"});
    EXPECT_TRUE(flash.error.isEmpty()) << flash.error.toStdString();
    EXPECT_EQ(flash.command, CliOptions::Command::Flash);
    // The two ports were given in different forms, yet both land in one list in the order of the
    // command line.
    EXPECT_EQ(flash.ports, (QStringList{"COM3", "COM12"}));
    EXPECT_EQ(flash.hexFile, "a.hex");
    EXPECT_EQ(flash.logFile, "t");
    EXPECT_TRUE(flash.json);
    EXPECT_TRUE(flash.quiet);

    EXPECT_EQ(parseCommandLine({"ports"}).command, CliOptions::Command::Ports);
    EXPECT_EQ(parseCommandLine({"check", "--hex", "a.hex"}).command, CliOptions::Command::Check);
    const CliOptions pages =
        parseCommandLine({"pages", "--script", "kit/installer.ini", "--out=preview", "--json",
                          "--encoding", "windows-1250"});
    EXPECT_TRUE(pages.error.isEmpty()) << pages.error.toStdString();
    EXPECT_EQ(pages.command, CliOptions::Command::Pages);
    EXPECT_EQ(pages.script, "kit/installer.ini");
    EXPECT_EQ(pages.out, "preview");
    EXPECT_EQ(pages.encoding, "windows-1250");
    EXPECT_TRUE(pages.json);
    // No option is required for pages, whereas flash and check are refused without theirs.
    EXPECT_EQ(parseCommandLine({"pages"}).command, CliOptions::Command::Pages);
    EXPECT_EQ(parseCommandLine({"pages", "--help"}).command, CliOptions::Command::Help);
    // Without --help this line would be refused for its lack of a --port, so the request for help
    // has to win over that check.
    EXPECT_EQ(parseCommandLine({"flash", "--help"}).command, CliOptions::Command::Help);
    EXPECT_EQ(parseCommandLine({"--help"}).command, CliOptions::Command::Help);

    // The operator's name has a letter outside ASCII, which must come through unchanged.
    const CliOptions recorded = parseCommandLine(
        {"flash", "--port", "COM3", "--record", "r.db", "--station=line-2", "--operator", "Åsa"});
    EXPECT_TRUE(recorded.error.isEmpty()) << recorded.error.toStdString();
    EXPECT_EQ(recorded.record, "r.db");
    EXPECT_EQ(recorded.station, "line-2");
    EXPECT_EQ(recorded.operatorName, "Åsa");
    // Without a second word records is its own command. Only --csv is given here, because --json
    // beside it is refused.
    const CliOptions records =
        parseCommandLine({"records", "--since", "7d", "--station", "A", "--firmware", "ab12",
                          "--device", "10c4:ea60:0001", "--csv", "--report", "r.html"});
    EXPECT_TRUE(records.error.isEmpty()) << records.error.toStdString();
    EXPECT_EQ(records.command, CliOptions::Command::Records);
    EXPECT_EQ(records.since, "7d");
    EXPECT_EQ(records.firmware, "ab12");
    EXPECT_EQ(records.device, "10c4:ea60:0001");
    EXPECT_TRUE(records.csv);
    EXPECT_EQ(records.report, "r.html");
    // The word push after records selects a different command. The address must arrive whole, with
    // its colon and slashes.
    const CliOptions push = parseCommandLine({"records", "push", "--record", "postgresql://h/d"});
    EXPECT_TRUE(push.error.isEmpty()) << push.error.toStdString();
    EXPECT_EQ(push.command, CliOptions::Command::RecordsPush);
    EXPECT_EQ(push.record, "postgresql://h/d");
}

// --bridge, repeated or with several joined by commas, gives each bridge once in small letters,
// in the order named.
TEST(CliOptions, TakesTheKitsBridges) {
    // Each row is a command line that must be accepted, so the loop also expects an empty error.
    const struct {
        QStringList arguments;
        // Compared as a list, so order and number both count. In the third row the blank after the
        // comma is dropped and 10c4:EA60 equals the earlier 10c4:ea60 once in small letters, which
        // leaves two entries from three.
        QStringList bridges;
    } cases[] = {
        {{"pages", "--bridge", "10c4:ea60"}, {"10c4:ea60"}},
        {{"pages", "--bridge=10C4:EA60,0403:6001", "--bridge", "067b:2303"},
         {"10c4:ea60", "0403:6001", "067b:2303"}},
        {{"pages", "--bridge", "0403:6001, 10c4:ea60", "--bridge", "10c4:EA60"},
         {"0403:6001", "10c4:ea60"}},
        {{"flash", "--port", "COM3", "--bridge", "1a86:7523"}, {"1a86:7523"}},
        {{"pages"}, {}},
    };
    for (const auto& c : cases) {
        const CliOptions options = parseCommandLine(c.arguments);
        EXPECT_TRUE(options.error.isEmpty()) << options.error.toStdString();
        EXPECT_EQ(options.bridges, c.bridges) << c.arguments.join(' ').toStdString();
    }
}

// Each row holds one mistake and the start of the message it must give. An option's name is not
// taken as the value of the option before it, so --port followed by --json lacks a value, just as
// "--port=" does. COM0 and COM257 are refused as port names, and a comma at the end of a --bridge
// value leaves an empty last entry, which is refused as "".
TEST(CliOptions, RefusesWithAReason) {
    const struct {
        QStringList arguments;
        // Only the beginning of the message, so a row can stop where the rest adds nothing, as the
        // ones ending in "is not" do.
        const char* error;
    } cases[] = {
        {{}, "no command given"},
        {{"flash"}, "flash needs at least one --port"},
        {{"flash", "--port"}, "--port needs a value"},
        {{"flash", "--port", "--json"}, "--port needs a value"},
        {{"flash", "--port="}, "--port needs a value"},
        {{"flash", "--port", "COM0"}, "--port: \"COM0\" is not a port name"},
        {{"flash", "--port", "COM257"}, "--port: \"COM257\" is not a port name"},
        {{"flash", "--port", "/dev/ttyUSB0"}, "--port: \"/dev/ttyUSB0\" is not a port name"},
        {{"flash", "--port", "COM3", "--port", "COM3"}, "--port: COM3 is named twice"},
        {{"flash", "--port", "COM3", "--json=yes"}, "unknown option \"--json=yes\""},
        {{"check"}, "check needs --hex FILE"},
        {{"check", "--hex", "a", "--port", "COM3"}, "unknown option \"--port\" for check"},
        {{"ports", "--hex", "a"}, "unknown option \"--hex\" for ports"},
        {{"pages", "--out"}, "--out needs a value"},
        {{"pages", "--encoding="}, "--encoding needs a value"},
        {{"check", "--hex", "a", "--encoding", "cp1250"},
         "unknown option \"--encoding\" for check"},
        {{"pages", "--hex", "a"}, "unknown option \"--hex\" for pages"},
        {{"flash", "--port", "COM3", "--script", "a"}, "unknown option \"--script\" for flash"},
        {{"__worker", "--port", "COM1", "--port", "COM2"}, "a worker updates exactly one port"},
        {{"records", "--json", "--csv"}, "records takes --json or --csv, not both"},
        {{"records", "--port", "COM3"}, "unknown option \"--port\" for records"},
        {{"records", "push", "--station", "A"}, "unknown option \"--station\" for records"},
        {{"flash", "--port", "COM3", "--since", "7d"}, "unknown option \"--since\" for flash"},
        {{"flash", "--port", "COM3", "--record"}, "--record needs a value"},
        {{"pages", "--bridge"}, "--bridge needs a value"},
        {{"pages", "--bridge="}, "--bridge needs a value"},
        {{"pages", "--bridge", "10c4-ea60"}, "--bridge: \"10c4-ea60\" is not a USB bridge's ids"},
        {{"pages", "--bridge", "10c4:ea6"}, "--bridge: \"10c4:ea6\" is not a USB bridge's ids"},
        {{"pages", "--bridge", "0x10c4:0xea60"}, "--bridge: \"0x10c4:0xea60\" is not"},
        {{"pages", "--bridge", "10c4:eg60"}, "--bridge: \"10c4:eg60\" is not"},
        {{"pages", "--bridge", "10c4:ea60,"}, "--bridge: \"\" is not a USB bridge's ids"},
        {{"flash", "--port", "COM3", "--bridge", "10c4:ea60:01"}, "--bridge: \"10c4:ea60:01\""},
        {{"check", "--hex", "a", "--bridge", "10c4:ea60"}, "unknown option \"--bridge\" for check"},
    };
    for (const auto& c : cases) {
        // Only the error is read: what the other fields hold after a refusal is left open by this
        // test.
        const QString error = parseCommandLine(c.arguments).error;
        // No expected text is empty, so a command line that is wrongly accepted, with an empty
        // error, fails here too.
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error)))
            << c.arguments.join(' ').toStdString() << " -> " << error.toStdString();
    }
}

}  // namespace
