#pragma once
// Interval timer with the tool's timer rules: enabling a running timer does not
// restart it; changing the interval of a running timer restarts it; disabling
// drops a pending tick; an interval of 0 never ticks. Ticks pass the event gate.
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

    QTimer timer_;
    int interval_;
    bool enabled_;
};
