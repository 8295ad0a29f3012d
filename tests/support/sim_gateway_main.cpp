// tarvex_sim_gateway [port]: a simulated meter gateway on 127.0.0.1 for trying
// the tool by hand. Input registers 0..900 hold float values that drift every
// second, so polling is visible; holding registers hold set-up values.

#include "simulated_gateway.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr quint16 defaultPort = 1502;
constexpr quint16 lastInputOffset = 900;
constexpr quint16 lastHoldingOffset = 9998;

// Start registers of the network parameter blocks the meter families keep.
constexpr quint16 networkBlocks[] = {80, 106, 134, 170, 6356};
// Start registers of the user-assignable register maps.
constexpr quint16 assignmentMaps[] = {512, 9500};

void fillHoldingRegisters(SimulatedGateway &gateway, quint16 port)
{
    // Each set-up value reads as its own offset: easy to tell apart on screen.
    for (int offset = 0; offset <= lastHoldingOffset; offset += 2)
        gateway.setHoldingFloat(quint16(offset), float(offset));

    const char hostName[] = "SIMGATEWAY\0\0\0\0\0"; // 16 bytes
    for (quint16 start : networkBlocks) {
        gateway.setHoldingRegister(start + 0, 0x7F00); // 127.0.0.1
        gateway.setHoldingRegister(start + 1, 0x0001);
        gateway.setHoldingRegister(start + 2, 0xFF00); // 255.0.0.0
        gateway.setHoldingRegister(start + 3, 0x0000);
        gateway.setHoldingRegister(start + 4, 0x7F00); // 127.0.0.1
        gateway.setHoldingRegister(start + 5, 0x0001);
        gateway.setHoldingRegister(start + 6, 0);
        gateway.setHoldingRegister(start + 7, port);
        for (int i = 0; i < 8; ++i) {
            gateway.setHoldingRegister(quint16(start + 8 + i),
                                       quint16((quint8(hostName[2 * i]) << 8) | quint8(hostName[2 * i + 1])));
        }
    }

    for (quint16 start : assignmentMaps) {
        for (int i = 0; i < 20; ++i)
            gateway.setHoldingRegister(quint16(start + i), quint16(2 * i));
    }
}

void updateInputRegisters(SimulatedGateway &gateway, int second)
{
    const double t = second;
    float volts[3], amps[3];
    for (int phase = 0; phase < 3; ++phase) {
        volts[phase] = float(230.0 + 2.0 * std::sin(t / 20.0 + phase));
        amps[phase] = float(5.0 + 0.5 * std::sin(t / 15.0 + 2 * phase));
    }
    const float powerFactor = float(0.95 + 0.03 * std::sin(t / 40.0));

    // Everything else first, so the named measurements below win.
    for (int offset = 0; offset <= lastInputOffset; offset += 2)
        gateway.setInputFloat(quint16(offset), float(offset / 2 + 0.01 * (second % 100)));

    for (int phase = 0; phase < 3; ++phase) {
        const float va = volts[phase] * amps[phase];
        const float watts = va * powerFactor;
        gateway.setInputFloat(quint16(0 + 2 * phase), volts[phase]);
        gateway.setInputFloat(quint16(6 + 2 * phase), amps[phase]);
        gateway.setInputFloat(quint16(12 + 2 * phase), watts);
        gateway.setInputFloat(quint16(18 + 2 * phase), va);
        gateway.setInputFloat(quint16(24 + 2 * phase), std::sqrt(va * va - watts * watts));
        gateway.setInputFloat(quint16(30 + 2 * phase), powerFactor);
    }
    gateway.setInputFloat(70, float(50.0 + 0.02 * std::sin(t / 10.0)));
}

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
    fillHoldingRegisters(gateway, port);
    updateInputRegisters(gateway, 0);
    if (!gateway.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", int(port));
        return 1;
    }
    std::printf("simulated gateway listening on 127.0.0.1:%d\n", int(gateway.port()));
    std::fflush(stdout);

    const timespec oneSecond {1, 0};
    for (int second = 1;; ++second) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &oneSecond);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        if (signal < 0 && errno == EINTR)
            continue;
        updateInputRegisters(gateway, second);
    }

    gateway.stop();
    std::printf("simulated gateway stopped after %d requests\n", gateway.requestCount());
    return 0;
}
