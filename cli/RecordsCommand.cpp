/*
 * Reads update records back from a record target and moves spooled ones into it. Reading turns the
 * options into a filter, fetches the records from the store and prints them in one form, with a
 * report beside it when one is asked for. Pushing counts what waits in the spool, opens the store
 * and lets the spool feed it through a callback. Both settle the target before they touch a store,
 * and failures come back as text that the command prints to stderr before it returns its exit
 * code.
 */
#include "RecordsCommand.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <string>

#include "CliOptions.h"
#include "ExitCodes.h"
#include "FlashRecords.h"
#include "Output.h"
#include "RecordReport.h"
#include "RecordSpool.h"
#include "RecordStore.h"

namespace {

// Having no target at all is told apart from a target text that does not parse: the first gets its
// message here, the second leaves the message to parseRecordTarget.
bool openTarget(const CliOptions& options, RecordTarget* target, QString* error) {
    const QString text = FlashRecords::targetText(options);
    if (text.isEmpty()) {
        *error = QStringLiteral("no record target: --record or TINDRA_RECORD names it");
        return false;
    }
    return parseRecordTarget(text, target, error);
}

}  // namespace

// The forms are tried in turn: relative, date, time. For "12h" the amount 12 times 3600 gives
// 43200 seconds back from now.
QDateTime parseSince(const QString& text, const QDateTime& now) {
    // At most five digits: 99999d is about 8.6 billion seconds, far within the 64 bits of the
    // product.
    static const QRegularExpression relative(QStringLiteral("^(\\d{1,5})([dh])$"));
    if (const QRegularExpressionMatch match = relative.match(text); match.hasMatch()) {
        const qint64 amount = match.captured(1).toLongLong();
        return now.toUTC().addSecs(-amount * (match.captured(2) == u'd' ? 86400 : 3600));
    }
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // Ten characters are exactly yyyy-MM-dd. A longer text such as 2026-12-01T08:00 goes on to the
    // time form, so that its 08:00 is not lost to midnight.
    if (date.isValid() && text.size() == 10) {
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return {};
    }
    // A time without a zone is UTC, as every time in the records is.
    if (time.timeSpec() == Qt::LocalTime) {
        // Only the label changes: 08:00 stays 08:00. Calling toUTC on a local time would move it
        // by the station's offset.
        time.setTimeSpec(Qt::UTC);
    }
    return time.toUTC();
}

// The list is assigned only on success, so the caller's records stay as they were when this
// returns false.
bool readSelectedRecords(const CliOptions& options, QList<UpdateRecord>* records, QString* error) {
    RecordFilter filter;
    if (!options.since.isEmpty()) {
        filter.since = parseSince(options.since, QDateTime::currentDateTimeUtc());
        if (!filter.since.isValid()) {
            *error = QStringLiteral(
                         "--since: \"%1\" is neither a date, a time nor a number of days or hours "
                         "(2026-12-01, 2026-12-01T08:00, 7d, 12h)")
                         .arg(options.since);
            return false;
        }
    }
    filter.station = options.station;
    filter.firmware = options.firmware;
    filter.device = options.device;
    RecordTarget target;
    if (!openTarget(options, &target, error)) {
        return false;
    }
    RecordStore store(target);
    QString why;
    QList<UpdateRecord> all;
    // The store is given only the time limit; station, firmware and device are matched afterwards
    // on the fetched list. Without --since the time passed is a null one.
    if (!store.openForReading(&why) || !store.read(filter.since, &all, &why)) {
        *error = QStringLiteral("record target %1: %2").arg(target.shown, why);
        return false;
    }
    *records = filterRecords(all, filter);
    return true;
}

int runRecords(const char* program, const CliOptions& options) {
    // The database drivers are plugins, found through the application object. It keeps
    // references to the count and the arguments: they live as long as it.
    std::string name = program;
    char* arguments[] = {name.data(), nullptr};
    int argumentCount = 1;
    const QCoreApplication application(argumentCount, arguments);

    QList<UpdateRecord> records;
    QString error;
    // A --since that cannot be understood ends here too, with the same exit code as a target that
    // cannot be read.
    if (!readSelectedRecords(options, &records, &error)) {
        print(stderr, QStringLiteral("tindra-cli: %1\n").arg(error));
        return exitcode::RecordTarget;
    }
    // One moment for every form, so that the summary and the report agree on what still runs.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (options.json) {
        print(stdout, QString::fromUtf8(QJsonDocument(recordsJson(records, now, options.device))
                                            .toJson(QJsonDocument::Indented)));
    } else if (options.csv) {
        // CSV goes out as the bytes recordsCsv made, counted by their size, without a detour
        // through QString.
        const QByteArray csv = recordsCsv(records, now);
        std::fwrite(csv.constData(), 1, std::size_t(csv.size()), stdout);
        std::fflush(stdout);
    } else {
        print(stdout, recordSummaryText(records, now, options.device));
    }
    // The report comes on top of the printed form, and its path goes to stderr so that a
    // redirected stdout holds the records alone.
    if (!options.report.isEmpty()) {
        if (!writeRecordsReport(options.report, records, now, &error, options.device)) {
            print(stderr,
                  QStringLiteral("tindra-cli: the report cannot be written: %1\n").arg(error));
            return exitcode::Internal;
        }
        print(stderr,
              QStringLiteral("report: %1\n").arg(QFileInfo(options.report).absoluteFilePath()));
    }
    return exitcode::AllOk;
}

int runRecordsPush(const CliOptions& options) {
    RecordTarget target;
    QString error;
    if (!openTarget(options, &target, &error)) {
        print(stderr, QStringLiteral("tindra-cli: %1\n").arg(error));
        return exitcode::RecordTarget;
    }
    RecordSpool spool(target);
    const int waiting = spool.waiting();
    // An empty spool ends the push before the store is opened, so the command succeeds even when
    // the target cannot be reached.
    if (waiting == 0) {
        print(stdout, QStringLiteral("no records wait for %1\n").arg(target.shown));
        return exitcode::AllOk;
    }
    RecordStore store(target);
    // This run has taken nothing from the spool yet, so the count from above still tells what
    // waits.
    if (!store.open(&error)) {
        print(stderr, QStringLiteral("tindra-cli: record target %1: %2\n"
                                     "tindra-cli: %3 record(s) still wait in %4\n")
                          .arg(target.shown, error)
                          .arg(waiting)
                          .arg(spool.file()));
        return exitcode::RecordTarget;
    }
    const RecordSpool::PushResult pushed =
        spool.push([&store](const UpdateRecord& record, bool* added, QString* writeError) {
            // The deadline is made anew for each record, so a long spool does not use up the time
            // of its last records.
            return store.write(record, QDeadlineTimer(recordbounds::WriteMs), writeError, added);
        });
    if (pushed.busyPid > 0) {
        // That push writes these records; a second one would only race it.
        print(stdout, QStringLiteral("another push of %1 is under way (process %2)\n")
                          .arg(spool.file())
                          .arg(pushed.busyPid));
        return exitcode::AllOk;
    }
    QString text =
        QStringLiteral("%1 record(s) written to %2").arg(pushed.written).arg(target.shown);
    if (pushed.alreadyThere > 0) {
        text += QStringLiteral(", %1 were there already").arg(pushed.alreadyThere);
    }
    print(stdout, text + u'\n');
    // Problems are gathered and printed after the result: one line for each damaged entry, then
    // the push's own error with the number of records left.
    QString problems;
    for (const QString& damaged : pushed.damaged) {
        problems += QStringLiteral("tindra-cli: spool %1, %2 (set aside in %3)\n")
                        .arg(spool.file(), damaged, spool.damagedFile());
    }
    if (!pushed.error.isEmpty()) {
        problems += QStringLiteral(
                        "tindra-cli: record target %1: %2\n"
                        "tindra-cli: %3 record(s) still wait in %4\n")
                        .arg(target.shown, pushed.error)
                        .arg(pushed.left)
                        .arg(spool.file());
    }
    print(stderr, problems);
    // Damaged lines are reported once and set aside; they do not make the push fail.
    return pushed.error.isEmpty() ? exitcode::AllOk : exitcode::RecordTarget;
}
