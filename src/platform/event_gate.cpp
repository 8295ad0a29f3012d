/*
 * Runs a handler at once when nothing is running or queued, and otherwise queues it. Each Hold
 * raises the depth, and the last one to end posts a drain to the event loop. The drain runs the
 * queued handlers in order, each under its own Hold.
 */
#include "platform/event_gate.h"

#include <QCoreApplication>
#include <QTimer>

void EventGate::deliver(const void* key, std::function<void()> handler)
{
    if (open()) {
        Hold hold;
        handler();
        return;
    }
    if (key) {
        for (auto& pending : queue_) {
            // The waiting handler is replaced in place and keeps its position in the queue.
            if (pending.key == key) {
                pending.handler = std::move(handler);
                return;
            }
        }
    }
    queue_.push_back({key, std::move(handler)});
    // With no Hold open, no Hold's end would post the drain, so it is posted here.
    if (depth_ == 0)
        release();
}

void EventGate::discardPending(const void* key)
{
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->key == key)
            it = queue_.erase(it);
        else
            ++it;
    }
}

EventGate::Hold::Hold() { ++EventGate::instance().depth_; }

EventGate::Hold::~Hold()
{
    EventGate& gate = EventGate::instance();
    if (--gate.depth_ == 0 && !gate.queue_.empty())
        gate.release();
}

void EventGate::release()
{
    // Never inside the code that just returned from a box: from the event loop.
    if (drainPosted_ || !QCoreApplication::instance())
        return;
    drainPosted_ = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [this] {
        drainPosted_ = false;
        drain();
    });
}

void EventGate::drain()
{
    // A drain that runs inside a modal box's loop finds the depth above zero and leaves the queue
    // to the end of the outer Hold.
    while (depth_ == 0 && !queue_.empty()) {
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        Hold hold;
        next.handler();
    }
}
