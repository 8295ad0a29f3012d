// tarvex_sim_gateway [port [meter type code]]: a simulated meter gateway on
// 127.0.0.1 for trying the tool by hand. It serves a meter (see
// simulated_meter.h) whose measurements and energy counters move every second,
// in the foreground until Ctrl+C. The meter is a KV7150 (code 200) unless
// another code is given.

#include "simulated_gateway.h"
#include "simulated_meter.h"

#include <cerrno>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

namespace {

constexpr quint16 defaultPort = 1502;
constexpr int defaultMeterCode = 200;

// The number that argument is, if it is one between 0 and `highest`.
std::optional<long> numberArgument(const char *argument, long highest)
{
    char *end = nullptr;
    const long value = std::strtol(argument, &end, 10);
    if (*argument == '\0' || *end != '\0' || value < 0 || value > highest)
        return std::nullopt;
    return value;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::optional<long> port = argc > 1 ? numberArgument(argv[1], 65535) : defaultPort;
    const std::optional<long> meterCode = argc > 2 ? numberArgument(argv[2], 255) : defaultMeterCode;
    const std::optional<meter_family> family = meterCode ? family_of(int(*meterCode)) : std::nullopt;
    if (argc > 3 || !port || *port == 0 || !family) {
        std::fprintf(stderr, "usage: %s [port [meter type code]]   (default %d %d)\n", argv[0], int(defaultPort),
                     defaultMeterCode);
        return 2;
    }

    // Block the stop signals before the server thread exists so that only
    // sigtimedwait() below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimulatedGateway gateway;
    SimulatedMeter meter(gateway, quint16(*port), *family);
    if (!gateway.start(quint16(*port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", int(*port));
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
