#pragma once
// Timer ticks and socket events go through the gate. While one of them is being
// handled, or a modal message box runs its own event loop, later ones wait and
// run, in arrival order, after the running handler has returned.
#include <deque>
#include <functional>

class EventGate {
public:
    static EventGate& instance()
    {
        static EventGate gate;
        return gate;
    }

    // Runs `handler` now, or queues it. A queued handler with the same non-null
    // `key` is replaced (a timer has at most one pending tick).
    void deliver(const void* key, std::function<void()> handler);
    // Drops a pending event of `key` (a disabled timer loses its pending tick).
    // Timers call it at every restart, nearly always with nothing pending.
    void discard(const void* key)
    {
        if (!queue_.empty())
            discardPending(key);
    }
    bool busy() const { return depth_ > 0; }
    // True when an event delivered now would run at once.
    bool open() const { return depth_ == 0 && queue_.empty(); }

    // Keeps the gate closed for its lifetime (a handler, or a modal box).
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

private:
    void discardPending(const void* key);
    void release();
    void drain();

    struct Pending {
        const void* key;
        std::function<void()> handler;
    };
    std::deque<Pending> queue_;
    int depth_ = 0;
    bool drainPosted_ = false;
};
