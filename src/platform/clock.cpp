/*
 * Reads the time from the installed function while it holds one, otherwise from the system clock.
 */
#include "platform/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    // Built on first use, so a call made during start-up still finds it constructed.
    static std::function<QDateTime()> current;
    return current;
}
}  // namespace

QDateTime clock_source::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

qint64 clock_source::now_msecs()
{
    return source() ? source()().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void clock_source::install(std::function<QDateTime()> source_)
{
    source() = std::move(source_);
}
