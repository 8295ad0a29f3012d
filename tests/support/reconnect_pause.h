#pragma once
// The pause a socket waits out before its next connect, ended by the test
// instead of the clock.
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

// The pause before the next connect, if one runs, is over now.
inline void end_reconnect_pause(SockMain& socket)
{
    if (socket.connectPaused())
        socket.findChild<IntervalTimer*>(QStringLiteral("reconnect_pause"))->fire();
}
