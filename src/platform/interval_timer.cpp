#include "platform/interval_timer.h"

#include "platform/event_gate.h"

IntervalTimer::IntervalTimer(const QString& name, int intervalMs, bool enabled, QObject* parent)
    : QObject(parent), interval_(intervalMs), enabled_(enabled)
{
    setObjectName(name);
    clock_.start();
    connect(&timer_, &QTimer::timeout, this, &IntervalTimer::onTimeout);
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
    if (!enabled_ || interval_ <= 0)
        return;
    const qint64 now = clock_.elapsed();
    dueAt_ = now + interval_;
    if (timer_.isActive() && timerDueAt_ <= dueAt_) {
        lagging_ = timerDueAt_ < dueAt_;
        return;
    }
    startQtTimer(now, interval_);
    lagging_ = false;
}

void IntervalTimer::startQtTimer(qint64 now, int ms)
{
    timer_.start(ms);
    timerDueAt_ = now + ms;
}

void IntervalTimer::onTimeout()
{
    if (!enabled_ || interval_ <= 0) {
        timer_.stop();
        return;
    }
    const qint64 now = clock_.elapsed();
    if (lagging_) {
        lagging_ = false;
        if (now < dueAt_) {
            startQtTimer(now, int(dueAt_ - now));
            return;
        }
    }
    // A tick; the next one a whole interval on.
    if (timer_.interval() != interval_)
        startQtTimer(now, interval_);
    else
        timerDueAt_ = now + interval_;
    dueAt_ = timerDueAt_;
    EventGate::instance().deliver(this, [this] {
        if (enabled_ && interval_ > 0)
            emit Timer();
    });
}

void IntervalTimer::fire()
{
    emit Timer();
}
