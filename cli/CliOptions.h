#pragma once

#include <QString>
#include <QStringList>

// The command line of tindra-cli, parsed. `Worker` is the hidden mode in which the program
// updates one device for a parent invocation.
struct CliOptions {
    enum class Command { Help, Flash, Ports, Check, Pages, Worker };

    Command command = Command::Help;
    QStringList ports;
    QString hexFile;
    QString logFile;
    QString script;  // pages: the page script; empty: the default one
    QString out;     // pages: the folder for the pictures; empty: none
    bool json = false;
    bool quiet = false;
    // Empty when the command line is good; otherwise what is wrong with it.
    QString error;
};

// The name under which the program re-invokes itself for one device.
inline constexpr const char* WorkerCommand = "__worker";

// `arguments` are the command-line arguments after the program name.
CliOptions parseCommandLine(const QStringList& arguments);

QString helpText();
