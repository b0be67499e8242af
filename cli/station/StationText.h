#pragma once

#include <QString>

#include "StationModel.h"

// The station's slots in text: the terminal's table rows, which fit 80 columns, and the plain
// lines of a log.

// `text` in at most `width` characters: a longer one is cut and ends in "…".
QString fitted(const QString& text, int width);
// Bytes per second as "12.3 kB/s"; empty when unknown.
QString rateText(double bytesPerSecond);
// "slot 3 (1-1.4)", or with the slots file's name "slot left-2 (1-1.4)".
QString slotLabel(const SlotStatus& slot);
// The slot's state as one line of a log:
// "slot 3 (1-1.4): OK 0403:6015 serial A1B2 attempt 1, 14.9 s".
QString plainLine(const SlotStatus& slot);
// The day's counts: "OK 12  failed 1  devices 13  first pass 92.3 %".
QString countsLine(const DayCounts& counts);

// The table: a heading and one row per slot, each at most TableWidth characters.
inline constexpr int TableWidth = 79;
QString tableHeading();
QString tableRow(const SlotStatus& slot);
