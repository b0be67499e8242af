#include "RecordSamples.h"

#include <QUuid>

UpdateRecord sampleRecord(double seconds, const QDateTime& started) {
    UpdateRecord r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.state = RecordEnded;
    r.started = started;
    r.ended = started.addMSecs(qint64(seconds * 1000));
    r.station = QStringLiteral("line-1");
    r.port = QStringLiteral("COM33");
    r.usbVendorId = QStringLiteral("10c4");
    r.usbProductId = QStringLiteral("ea60");
    r.bootloaderVersion = QStringLiteral("1.06");
    r.bootBlockStart = 0xF800;
    r.firmwareFile = QStringLiteral("device-2.4.hex");
    r.firmwareFileSha256 = QString(64, QLatin1Char('a'));
    r.firmwareSha256 = QString(64, QLatin1Char('b'));
    r.firmwareSize = 61440;
    r.result = QStringLiteral("OK");
    r.secondsOf(UpdateStep::Open) = 0.05;
    r.secondsOf(UpdateStep::Write) = seconds * 0.6;
    r.wireBytes = 130000;
    r.seconds = seconds;
    r.limitSeconds = 15.0;
    r.cliVersion = QStringLiteral("1.0.0");
    return r;
}

QList<UpdateRecord> lineRecords(int count) {
    const QDateTime start(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);
    QList<UpdateRecord> records;
    for (int i = 0; i < count; ++i) {
        UpdateRecord r = sampleRecord(16.0 + 0.5 * (i % 5), start.addSecs(600LL * i));
        r.station = i % 3 == 0 ? QStringLiteral("line-2") : QStringLiteral("line-1");
        if (i % 4 == 0) {
            r.firmwareFile = QStringLiteral("device-2.5.hex");
            r.firmwareFileSha256 = QString(64, QLatin1Char('c'));
        }
        if (i % 25 == 7) {
            r.result = QStringLiteral("Device not found");
            r.exitCode = 1;
            r.seconds = 3.2;
            r.secondsOf(UpdateStep::Write).reset();
        }
        records.append(r);
    }
    return records;
}

UpdateRecord startedRecord(const QDateTime& started) {
    UpdateRecord r = sampleRecord(0, started);
    r.state = RecordStarted;
    r.ended = QDateTime();
    r.result.clear();
    r.stepSeconds = {};
    r.wireBytes = 0;
    r.limitSeconds.reset();
    r.usbSerial = QStringLiteral("0001");
    r.usbLocation = QStringLiteral("1-1.4");
    return r;
}
