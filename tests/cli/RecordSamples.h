#pragma once

#include "UpdateRecord.h"

#include <QList>
#include <QString>

// Update records as a production line makes them, for the report's tests.

// One OK update of `seconds` (its limit 15 s) on "line-1" with "device-2.4.hex", started at
// `started` (UTC); the caller changes what its case needs.
UpdateRecord sampleRecord(double seconds, const QDateTime& started);

// `count` updates over two stations and two firmware files, one every 10 minutes from
// 2026-12-14 06:00 UTC. Every 25th (numbers 7, 32, ...) fails with "Device not found"; the
// others take 16.0, 16.5, 17.0, 17.5, 18.0 s in turn (by number modulo 5). Of 400: 16 failed
// (4.0 %), median 17.0 s, 95th percentile 18.0 s.
QList<UpdateRecord> lineRecords(int count);

// An update a worker began whose end is not recorded (state "started"), on COM33 behind the
// bridge 10c4:ea60 with serial 0001 at 1-1.4.
UpdateRecord startedRecord(const QDateTime& started);
