#include "platform/interval_timer.h"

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
    if (interval_ <= 0)
        return;
    // A Qt timer of its own from now, so that no timeout Qt had already
    // planned comes first.
    const qint64 now = clock_.elapsed();
    dueAt_ = now + interval_;
    startQtTimer(now, interval_);
    lagging_ = true;
}

void IntervalTimer::arm()
{
    if (!enabled_ || interval_ <= 0)
        return;
    const qint64 now = clock_.elapsed();
    dueAt_ = now + interval_;
    // The next timeout only tells that the due time may have come: Qt times
    // a repeating timer that came late out again on its own schedule, before
    // the interval counted here from that late timeout, and a coarse timer a
    // little early.
    lagging_ = true;
    if (timer_.isActive() && timerDueAt_ <= dueAt_)
        return;
    startQtTimer(now, interval_);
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
        // Until the due time, however early the Qt timer times out.
        if (now < dueAt_) {
            startQtTimer(now, int(dueAt_ - now));
            return;
        }
        lagging_ = false;
    }
    // A tick; the next one a whole interval on.
    if (timer_.interval() != interval_)
        startQtTimer(now, interval_);
    else
        timerDueAt_ = now + interval_;
    dueAt_ = timerDueAt_;
    emit Timer();
}

void IntervalTimer::fire()
{
    emit Timer();
}
