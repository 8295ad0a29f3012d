// bench_link_polling [cycles] [meter code]: the cost of polling the simulated
// gateway through the whole path of the tool (request, reply, routing, list
// update and the log of each value).
//
// 1. Paced: the polling timer at its own 150 ms; CPU seconds per poll cycle of
//    the 3x list and the peak resident memory.
// 2. Unpaced: the ticks fired back to back (the intervals as good as zero);
//    requests per second of the tool, beside libmodbus's own client making the
//    same reads against the same gateway in the same run.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <modbus.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "catalogue/register_catalogue.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "meter_link/polling_schedules.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "support/simulated_gateway.h"

namespace {

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int input_reads(const SimulatedGateway& gateway)
{
    int reads = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        reads += request.function == 4;
    return reads;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int code = argc > 2 ? std::atoi(argv[2]) : 40;
    const std::optional<meter_family> family = family_of(code);
    const polling_schedule* schedule = measurement_schedule(code);
    int position = -1;
    for (int i = 0; i < int(meter_type_table.size()); ++i)
        if (meter_type_table[std::size_t(i)].code == code)
            position = i;
    if (!family || !schedule || position < 0) {
        std::fprintf(stderr, "no meter of code %d\n", code);
        return 2;
    }
    const int blocks = schedule->end_step() - 1;

    SimulatedGateway gateway;
    if (!gateway.start()) {
        std::fprintf(stderr, "the gateway could not listen\n");
        return 1;
    }
    for (const catalogue_entry& entry : catalogue_of(*family).entries())
        gateway.setInputFloat(entry.register_offset, float(entry.register_offset) + 0.5f);

    message_box::install([](const QString& text, const QString& title) {
        std::fprintf(stderr, "message box %s: %s\n", qPrintable(title), qPrintable(text));
    });
    MainWindow window;
    window.end_program = [] {};
    window.Form_Load();
    window.Form7->Combo22->setListIndex(position);
    window.Form7->Command1_Click();
    window.txtHost->setText("127.0.0.1");
    window.txtPort->setText(QString::number(gateway.port()));
    window.cmdConnect_Click();

    // 1. Paced by the timers.
    const auto wait_for_reads = [&](int reads) {
        while (input_reads(gateway) < reads || window.data_recieve)
            app.processEvents(QEventLoop::WaitForMoreEvents);
    };
    wait_for_reads(blocks);  // the first cycle, from CONNECT on
    const int first = input_reads(gateway);
    const double thread0 = thread_cpu_seconds();
    const double process0 = process_cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    wait_for_reads(first + cycles * blocks);
    const double paced_wall = double(wall.elapsed()) / 1000.0;
    const double paced_thread = thread_cpu_seconds() - thread0;
    const double paced_process = process_cpu_seconds() - process0;

    // 2. Unpaced: one tick right after each reply.
    window.Timer1->setInterval(0);
    window.Timer5->setEnabled(false);
    const int unpaced_reads = cycles * blocks * 20;
    const int start_reads = input_reads(gateway);
    wall.restart();
    while (input_reads(gateway) < start_reads + unpaced_reads) {
        window.Timer1->fire();
        window.Timer1->setInterval(0);
        while (window.data_recieve)
            app.processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double tool_rate = unpaced_reads / (double(wall.elapsed()) / 1000.0);

    // libmodbus's own client, the same reads; the gateway serves one client
    // at a time, so the tool's link goes first.
    window.cmdConnect_Click();
    window.close_tcp_link();
    modbus_t* client = modbus_new_tcp("127.0.0.1", gateway.port());
    double client_rate = 0.0;
    if (client && modbus_connect(client) == 0) {
        uint16_t registers[64];
        wall.restart();
        for (int i = 0; i < unpaced_reads; ++i) {
            const poll_block* block = schedule->block_at(1 + i % blocks);
            modbus_read_input_registers(client, block->start_offset, block->register_count, registers);
        }
        client_rate = unpaced_reads / (double(wall.elapsed()) / 1000.0);
        modbus_close(client);
    } else {
        std::fprintf(stderr, "libmodbus client could not connect\n");
    }
    if (client)
        modbus_free(client);

    std::printf("meter code %d, %d blocks per cycle, %d paced cycles\n", code, blocks, cycles);
    std::printf("paced (150 ms ticks): %.2f s per cycle; CPU per cycle %.4f s (tool thread), %.4f s (process)\n",
                paced_wall / cycles, paced_thread / cycles, paced_process / cycles);
    std::printf("peak resident memory: %ld KiB\n", peak_rss_kib());
    std::printf("unpaced, %d reads: tool %.0f requests/s; libmodbus client %.0f requests/s\n", unpaced_reads,
                tool_rate, client_rate);
    gateway.stop();
    return 0;
}
