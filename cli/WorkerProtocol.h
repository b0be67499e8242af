#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "UpdateStep.h"

// What a worker tells its parent, one line each on its standard output:
//   started EPOCH_MS      the worker's start on its own clock (milliseconds since 1970, UTC);
//                         its first line
//   step NAME MS          a step begins (open, probe, load, activate, erase, write, done:
//                         UpdateStep.h); MS since the worker started
//   progress NAME DONE TOTAL
//                         bytes erased or written so far in the step NAME, of TOTAL
//   info VERSION START    the bootloader's version ("1.02") and start address (decimal)
//   reason TEXT           why the port did not open, or what became of it
//   result TEXT           the result text, as in "status.dat"
//   wire BYTES LIMIT_US   bytes that crossed the line both ways, and the update's line-rate
//                         limit in microseconds (-1 for an update that did not end "OK")
//   image SHA256 SIZE     the bytes written to the device: their SHA-256 and their number
namespace workerproto {

struct Message {
    enum class Kind { Started, Step, Progress, Info, Reason, Result, Wire, Image };
    Kind kind = Kind::Step;
    UpdateStep step = UpdateStep::Open;  // step, progress
    QString text;                        // step name, version, reason, result or image hash
    qint64 first = 0;   // started: milliseconds since 1970; step: milliseconds; progress: done;
                        // info: start address; wire: bytes; image: size
    qint64 second = 0;  // progress: total; wire: limit
};

QByteArray started(qint64 epochMilliseconds);
QByteArray step(UpdateStep entered, qint64 milliseconds);
QByteArray progress(UpdateStep current, qint64 done, qint64 total);
QByteArray info(const QString& version, qint64 bootStart);
QByteArray reason(const QString& text);
QByteArray result(const QString& text);
QByteArray wire(qint64 bytes, qint64 limitMicroseconds);
QByteArray image(const QByteArray& sha256Hex, qint64 size);

// One line without its line feed (a carriage return before it is dropped); nothing for a line
// that is not part of the protocol.
std::optional<Message> parse(const QByteArray& line);

}  // namespace workerproto
