#pragma once
// The clock the tool reads for dates and times; tests replace it with a source
// of local date-times.
#include <QDateTime>
#include <functional>

namespace clock_source {
QDateTime now();
// now() as milliseconds since the epoch. Cheap: it reads no time zone, so a
// check made for every logged value compares it with deadlines worked out
// beforehand.
qint64 now_msecs();
// An empty function restores the system clock.
void install(std::function<QDateTime()> source);
}  // namespace clock_source
