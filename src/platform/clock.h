#pragma once
// The clock the tool reads for dates and times; tests replace it.
#include <QDateTime>
#include <functional>

namespace clock_source {
QDateTime now();
// An empty function restores the system clock.
void install(std::function<QDateTime()> source);
}  // namespace clock_source
