// tindra-cli: the firmware update from the command line, for technicians, production lines and
// test rigs. See helpText() for the commands and the exit codes.

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "Console.h"
#include "ExitCodes.h"
#include "FlashCommand.h"
#include "InfoCommands.h"
#include "PagesCommand.h"
#include "RecordsCommand.h"
#include "SystemQueries.h"
#include "Worker.h"

int main(int argc, char* argv[]) {
    const ConsoleSession console;
    // From the wide command line on Windows: the narrow one loses every letter the ANSI code
    // page lacks, and a path such as "...\Zoë 日本\fw.hex" then names no file.
    const std::vector<std::string> given = platform::programArguments(argc, argv);
    QStringList arguments;
    for (std::size_t i = 1; i < given.size(); ++i) {
        arguments << QString::fromStdString(given[i]);
    }
    const CliOptions options = parseCommandLine(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "tindra-cli: %s\n(tindra-cli --help lists the commands)\n",
                     qUtf8Printable(options.error));
        return exitcode::Usage;
    }
    try {
        // Its window needs an application object of its own kind, made before any other.
        if (options.command == CliOptions::Command::Pages) {
            return runPages(argv[0], options);
        }
        if (options.command == CliOptions::Command::Records) {
            return runRecords(argv[0], options);
        }
        QCoreApplication application(argc, argv);
        switch (options.command) {
            case CliOptions::Command::Help:
                std::fputs(qUtf8Printable(helpText()), stdout);
                return exitcode::AllOk;
            case CliOptions::Command::Flash:
                return runFlash(options);
            case CliOptions::Command::Ports:
                return runPorts(options);
            case CliOptions::Command::Check:
                return runCheck(options);
            case CliOptions::Command::RecordsPush:
                return runRecordsPush(options);
            case CliOptions::Command::Pages:
            case CliOptions::Command::Records:
                break;
            case CliOptions::Command::Worker:
                return runWorker(options);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tindra-cli: %s\n", error.what());
    }
    return exitcode::Internal;
}
