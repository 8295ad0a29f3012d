#pragma once
// How long a set-up request (a 4x read or write, the user-assignable WRITE)
// waits for its answer, by the watchdog or by a deadline of its own.
constexpr int setup_reply_ms = 1300;
