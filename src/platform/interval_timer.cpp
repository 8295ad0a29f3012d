#include "platform/interval_timer.h"

#include "platform/event_gate.h"

IntervalTimer::IntervalTimer(const QString& name, int intervalMs, bool enabled, QObject* parent)
    : QObject(parent), interval_(intervalMs), enabled_(enabled)
{
    setObjectName(name);
    connect(&timer_, &QTimer::timeout, this, [this] {
        EventGate::instance().deliver(this, [this] {
            if (enabled_ && interval_ > 0)
                emit Timer();
        });
    });
    arm();
}

void IntervalTimer::setEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    arm();
}

void IntervalTimer::setInterval(int intervalMs)
{
    interval_ = intervalMs;
    arm();
}

void IntervalTimer::restart()
{
    enabled_ = true;
    arm();
}

void IntervalTimer::arm()
{
    EventGate::instance().discard(this);
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}

void IntervalTimer::fire()
{
    emit Timer();
}
