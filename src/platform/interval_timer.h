#pragma once
// Interval timer with the tool's timer rules: enabling a running timer does not
// restart it; changing the interval of a running timer restarts it; disabling
// drops a pending tick; an interval of 0 never ticks; a timer started again
// never ticks before its whole interval is over.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class IntervalTimer : public QObject {
    Q_OBJECT
public:
    IntervalTimer(const QString& name, int intervalMs, bool enabled, QObject* parent);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int interval() const { return interval_; }
    void setInterval(int intervalMs);
    // Enables the timer with a whole interval from now, dropping a pending tick.
    void restart();
    // Runs the tick handler now, as a tick would (tests fire ticks this way).
    void fire();

signals:
    void Timer();

private:
    void arm();
    void onTimeout();
    void startQtTimer(qint64 now, int ms);

    // Starting or stopping a Qt timer registers it with the event loop anew,
    // and the polling restarts its timers at every request: a restart only
    // moves the due time, and a Qt timer running ahead of it is caught up
    // when it times out; a timer turned off stops at its next timeout.
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 dueAt_ = 0;  // the next tick, on clock_
    qint64 timerDueAt_ = 0;  // when timer_ times out next, on clock_ (a late one: earlier)
    bool lagging_ = false;  // timer_ may time out before dueAt_: a timeout is checked
    int interval_;
    bool enabled_;
};
