#pragma once
// Start-up programs of bench_startup: once the first window has been exposed
// and painted, the moment (CLOCK_MONOTONIC, in seconds) goes to the file
// descriptor named by BENCH_SHOWN_FD and the program ends at once.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdlib>

class FirstWindowProbe : public QObject {
public:
    explicit FirstWindowProbe(QCoreApplication& app) : QObject(&app) { app.installEventFilter(this); }

    bool eventFilter(QObject* target, QEvent* event) override
    {
        auto* window = qobject_cast<QWindow*>(target);
        if (!reported_ && event->type() == QEvent::Expose && window && window->isVisible()) {
            reported_ = true;
            // Queued: it runs once the expose event has been painted.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }

private:
    static void report()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double seconds = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
        if (const char* fd = std::getenv("BENCH_SHOWN_FD"))
            (void)!write(std::atoi(fd), &seconds, sizeof seconds);
        std::_Exit(0);
    }

    bool reported_ = false;
};
