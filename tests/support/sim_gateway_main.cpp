// tarvex_sim_gateway [port]: a simulated meter gateway on 127.0.0.1 for trying
// the tool by hand. It serves a meter (see simulated_meter.h) whose
// measurements and energy counters move every second, in the foreground until
// Ctrl+C.

#include "simulated_gateway.h"
#include "simulated_meter.h"

#include <cerrno>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr quint16 defaultPort = 1502;

} // namespace

int main(int argc, char *argv[])
{
    quint16 port = defaultPort;
    if (argc > 1) {
        char *end = nullptr;
        const long value = std::strtol(argv[1], &end, 10);
        if (argc > 2 || *end != '\0' || value < 1 || value > 65535) {
            std::fprintf(stderr, "usage: %s [port]   (default %d)\n", argv[0], int(defaultPort));
            return 2;
        }
        port = quint16(value);
    }

    // Block the stop signals before the server thread exists so that only
    // sigtimedwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimulatedGateway gateway;
    SimulatedMeter meter(gateway, port);
    if (!gateway.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", int(port));
        return 1;
    }
    std::printf("simulated gateway listening on 127.0.0.1:%d (Ctrl+C stops it)\n", int(gateway.port()));
    std::fflush(stdout);

    const timespec oneSecond {1, 0};
    for (int second = 1;; ++second) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &oneSecond);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        if (signal < 0 && errno == EINTR)
            continue;
        meter.update(second);
    }

    gateway.stop();
    std::printf("simulated gateway stopped after %d requests\n", gateway.requestCount());
    return 0;
}
