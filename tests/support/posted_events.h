#pragma once
// A sync point for tests on the events posted so far.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>

#include <limits>

// Handles every event posted before it, and those that these post in turn, a
// few rounds deep: a marker posted last, at the lowest priority, is the last to
// be handled in a round, and posted again it comes after what the round posted.
inline bool posted_events_handled()
{
    struct Marker : QObject {
        int rounds = 3;
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            if (--rounds > 0)
                post();
            return true;
        }
        void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), std::numeric_limits<int>::min()); }
    } marker;
    marker.post();
    return QTest::qWaitFor([&] { return marker.rounds == 0; }, 60000);
}
