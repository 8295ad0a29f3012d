// bench_paced_cpu [seconds] [rounds] [meter codes...]: the CPU the tool takes
// at its designed pace (the polling timer's own 150 ms ticks, the window shown,
// the log on), as a share of one core, beside libmodbus's own client making the
// same reads at the same pace from a 150 ms Qt timer.
//
// `seconds` (default 60) of polling per side and meter code, cut into
// `rounds` (default 5) that the tool and the client take in turns; meter codes
// 40 and 240 unless given. The gateway serves from a process of its own, so
// the CPU time of this process is the tool's (or the client's) alone.
#include <QTemporaryDir>
#include <QTimer>

#include <modbus.h>

#include "bench_support.h"

namespace {

// Runs the event loop for `seconds` and returns the process's CPU share of
// one core over that time.
double cpu_share_while_running(double seconds)
{
    const double cpu0 = bench::process_cpu_seconds();
    const double start = bench::monotonic_seconds();
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (bench::process_cpu_seconds() - cpu0) / (bench::monotonic_seconds() - start);
}

struct Figures {
    bench::Samples tool;
    bench::Samples peer;
    long peak_kib = 0;
};

bool measure(int code, quint16 port, double seconds_per_round, int rounds, Figures& figures)
{
    bench::ToolSession tool(code, port);
    modbus_t* client = modbus_new_tcp("127.0.0.1", port);
    if (!client)
        return false;
    bench::ReadSequence reads(tool.schedule);
    uint16_t registers[128];
    size_t step = 0;
    QTimer pace;
    pace.setInterval(bench::kPollingTickMs);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // The end step of a cycle sends nothing, as the tool's does.
        if (step++ % (tool.schedule.blocks.size() + 1) == tool.schedule.blocks.size())
            return;
        const poll_block& block = reads.next();
        modbus_read_input_registers(client, block.start_offset, block.register_count, registers);
    });

    const double warm_up = 1.0;
    for (int round = 0; round < rounds; ++round) {
        if (round > 0)
            tool.resume(true);
        cpu_share_while_running(warm_up);
        figures.tool.add(cpu_share_while_running(seconds_per_round));
        tool.pause();

        if (modbus_connect(client) != 0) {
            std::fprintf(stderr, "libmodbus client could not connect\n");
            return false;
        }
        pace.start();
        cpu_share_while_running(warm_up);
        figures.peer.add(cpu_share_while_running(seconds_per_round));
        pace.stop();
        modbus_close(client);
    }
    modbus_free(client);
    figures.peak_kib = bench::peak_resident_kib();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<int> codes;
    for (int i = 3; i < argc; ++i)
        codes.push_back(std::atoi(argv[i]));
    if (codes.empty())
        codes = {40, 240};
    for (int code : codes)
        if (!bench::known_meter(code))
            return 2;
    QTemporaryDir home;
    bench::prepare_environment(home.path().toLocal8Bit());
    for (int code : codes) {
        // Each meter code in a process of its own, so each starts afresh.
        const std::vector<double> result = bench::in_child([&] {
            bench::GatewayProcess gateway;
            if (!gateway.start(code)) {
                std::fprintf(stderr, "the gateway could not listen\n");
                return std::vector<double>{};
            }
            QApplication app(argc, argv);
            Figures figures;
            if (!measure(code, gateway.port(), seconds / rounds, rounds, figures))
                return std::vector<double>{};
            std::vector<double> out = figures.tool.values;
            out.insert(out.end(), figures.peer.values.begin(), figures.peer.values.end());
            out.push_back(double(figures.peak_kib));
            return out;
        });
        if (result.size() != size_t(2 * rounds + 1)) {
            std::fprintf(stderr, "meter code %d: the measurement failed\n", code);
            return 1;
        }
        bench::Samples tool, peer;
        tool.values.assign(result.begin(), result.begin() + rounds);
        peer.values.assign(result.begin() + rounds, result.begin() + 2 * rounds);
        std::printf("meter code %d: %.0f s a side at %d ms ticks\n", code, seconds, bench::kPollingTickMs);
        bench::print_pair("CPU, share of one core", "%", 100.0, "tool (window shown, log on)", tool,
                          "libmodbus client, 150 ms timer", peer);
        std::printf("  peak resident memory of the tool's process: %.0f KiB\n", result.back());
    }
    return 0;
}
