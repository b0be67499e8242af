#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

// tindra-cli as a process of a record test: started in the background, so that two can overlap,
// and waited for within a bound; a run that outlives it is killed and reads as exit code -1.
struct CliProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
    bool mentions(const QString& text) const { return out.contains(text) || err.contains(text); }
};

inline std::unique_ptr<QProcess> startCli(const QStringList& arguments,
                                          const QProcessEnvironment& environment,
                                          const QString& workFolder) {
    auto cli = std::make_unique<QProcess>();
    cli->setProgram(TINDRA_CLI_PATH);
    cli->setArguments(arguments);
    cli->setWorkingDirectory(workFolder);
    cli->setProcessEnvironment(environment);
    cli->start();
    return cli;
}

// `errSoFar`: what the caller already read of its standard error.
inline CliProcessResult finishCli(QProcess& cli, int timeoutMs, const QString& errSoFar = {}) {
    CliProcessResult result;
    if (!cli.waitForFinished(timeoutMs)) {
        cli.kill();
        cli.waitForFinished();
    }
    if (cli.exitStatus() == QProcess::NormalExit) {
        result.exitCode = cli.exitCode();
    }
    result.out = QString::fromUtf8(cli.readAllStandardOutput());
    result.err = errSoFar + QString::fromUtf8(cli.readAllStandardError());
    return result;
}
