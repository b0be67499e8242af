#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FlashCheck.h"
#include "Transcript.h"

// The flasher as a child process in a work directory, and what its runs leave on the device.

struct RunResult {
    bool finished = false;
    int exitCode = -1;
    std::optional<std::string> status;  // content of status.dat, none when there is no file
    QString output;
};

QProcessEnvironment offscreenEnvironment();

// Starts `program` in `workDir` after leaving a stale result there, and waits for it up to
// `timeoutMs` (a bound that only catches hangs); a run that outlives it is killed.
RunResult runFlasher(const QString& workDir, const QStringList& arguments,
                     const QString& program = TINDRA_PATH,
                     const QProcessEnvironment& environment = offscreenEnvironment(),
                     int timeoutMs = 60000);

// Transcript lines in `direction` ("rx", "tx", "--") of that kind and, when given, with these
// arguments ("dev" "93").
int countKind(const std::vector<sim::TranscriptLine>& transcript, std::string_view direction,
              std::string_view kind, std::string_view arguments = {});
int countReceived(const std::vector<sim::TranscriptLine>& transcript);

// An older application below `bootStart`, for runs that must leave the flash alone.
std::vector<std::uint8_t> oldApplicationFlash(std::uint32_t bootStart);
