/*
 * Runs the flasher as a child process and gathers what the tests compare: its result file, exit
 * code and console output. A run plants a stale result file, starts the program, waits for it or
 * kills it, and only then reads the output and the file. The other helpers count lines in a
 * simulator transcript and build a flash image.
 */
#include "FlasherProcess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include "StatusFile.h"

QProcessEnvironment offscreenEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

RunResult runFlasher(const QString& workDir, const QStringList& arguments, const QString& program,
                     const QProcessEnvironment& environment, int timeoutMs) {
    const QString statusPath = workDir + "/" + status::FileName;
    // A flasher that writes no result is caught, since "stale" is read back as its status. A
    // directory at this path is left as it is. The block's end closes the file, so the text is on
    // disk before the child starts.
    if (!QFileInfo(statusPath).isDir()) {
        QFile stale(statusPath);
        EXPECT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    QProcess flasher;
    flasher.setProgram(program);
    flasher.setArguments(arguments);
    flasher.setWorkingDirectory(workDir);
    flasher.setProcessEnvironment(environment);
    flasher.setProcessChannelMode(QProcess::MergedChannels);
    flasher.start();

    RunResult result;
    result.finished = flasher.waitForFinished(timeoutMs);
    if (!result.finished) {
        flasher.kill();
        // Reaps the killed child, so its output and exit status are final when read below.
        flasher.waitForFinished();
    }
    result.output = QString::fromLocal8Bit(flasher.readAll());
    // A crashed or killed run keeps exitCode at -1.
    if (flasher.exitStatus() == QProcess::NormalExit) {
        result.exitCode = flasher.exitCode();
    }
    QFile file(statusPath);
    if (file.open(QIODevice::ReadOnly)) {
        result.status = file.readAll().toStdString();
    }
    return result;
}

int countKind(const std::vector<sim::TranscriptLine>& transcript, std::string_view direction,
              std::string_view kind, std::string_view arguments) {
    return static_cast<int>(
        std::count_if(transcript.begin(), transcript.end(), [&](const sim::TranscriptLine& line) {
            // Empty `arguments` matches lines with whatever arguments.
            return line.dir == direction && line.kind == kind &&
                   (arguments.empty() || line.args == arguments);
        }));
}

int countReceived(const std::vector<sim::TranscriptLine>& transcript) {
    return static_cast<int>(
        std::count_if(transcript.begin(), transcript.end(),
                      [](const sim::TranscriptLine& line) { return line.dir == "rx"; }));
}

std::vector<std::uint8_t> oldApplicationFlash(std::uint32_t bootStart) {
    // The last part ends right at `bootStart`: for 0xF800 it fills 0xF7F0 to 0xF7FF. `bootStart`
    // must be at least 0x120, or the parts overlap or run out of the vector.
    const std::pair<std::uint32_t, std::vector<std::uint8_t>> parts[] = {
        {0x0000, {0x20, 0xEF, 0x00, 0xF0, 0x00, 0x00}},
        {0x0100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {bootStart - 16,
         {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5,
          0x5A}}};
    std::vector<std::uint8_t> flash(bootStart, 0xFF);
    for (const auto& [address, bytes] : parts) {
        std::copy(bytes.begin(), bytes.end(), flash.begin() + address);
    }
    return flash;
}
