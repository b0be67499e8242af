#pragma once

#include <QString>
#include <QStringList>

// The command line of tindra-cli, parsed. `Worker` is the hidden mode in which the program
// updates one device for a parent invocation.
struct CliOptions {
    enum class Command { Help, Flash, Ports, Check, Pages, Records, RecordsPush, Worker };

    Command command = Command::Help;
    QStringList ports;
    QString hexFile;
    QString logFile;
    QString script;  // pages: the page script; empty: the default one
    QString out;     // pages: the folder for the pictures; empty: none
    // pages: the encoding (an iconv name) of a script without a byte-order mark; empty: UTF-8
    QString encoding;
    // pages, flash: the kit's USB bridges ("vvvv:pppp", lower case, each once) from --bridge;
    // pages checks against these instead of the built-in ones, flash adds them to those.
    QStringList bridges;
    bool json = false;
    bool quiet = false;
    // Update records: where they go (flash) or come from (records); empty: TINDRA_RECORD.
    QString record;
    QString station;       // flash: the station's name instead of the host name; records: filter
    QString operatorName;  // flash
    QString since;         // records: ISO 8601 date or time (UTC), or a number of days ("7d")
    QString firmware;      // records: file name or SHA-256 (prefix)
    QString device;        // records: one device's history, by serial or vvvv:pppp:serial
    bool csv = false;      // records
    QString report;        // records: the HTML report's file
    // Empty when the command line is good; otherwise what is wrong with it.
    QString error;
};

// The name under which the program re-invokes itself for one device.
inline constexpr const char* WorkerCommand = "__worker";

// `arguments` are the command-line arguments after the program name.
CliOptions parseCommandLine(const QStringList& arguments);

QString helpText();
