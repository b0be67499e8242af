#pragma once

#include "SvgChart.h"
#include "UpdateRecord.h"

#include <QList>

// The report's two charts of a list of update records, as series for SvgChart. Only ended
// updates count: one still started has no result and no time yet.

// At most this many points a chart: each mark stays apart from its neighbours at the report's
// width, and a share of a group of updates means more than that of a single one.
inline constexpr int chartPoints = 25;

// Failed updates as a share (0..1) of the ended updates that started in each interval, on a time
// axis: x is the interval's middle (seconds since 1970, UTC), and intervals without updates leave
// a gap in the line. The interval is the shortest of a fixed ladder (1 minute up to a week, then
// whole weeks) that keeps the points within chartPoints. Marker: the failure rate of the list,
// none without ended updates.
ChartSeries failuresOverTime(const QList<UpdateRecord>& records);

// Each OK update's time as a multiple of its line-rate limit, in the order the updates started;
// x is the update's number. Beyond chartPoints, consecutive updates are grouped evenly and each
// group shows its slowest at the number of its first. Marker: the limit (1).
ChartSeries timeAgainstLimit(const QList<UpdateRecord>& records);
