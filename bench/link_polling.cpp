// bench_link_polling [meter code] [rounds] [reads per round]: the whole poll
// path of the tool unpaced (request, reply, routing, list cell, log row), beside
// libmodbus's own client making the same reads against the same gateway, and
// beside a bare event-driven Qt client: the floor Qt's event loop and socket
// set under any client built on them.
//
// The polling ticks are fired back to back, one right after each reply. The
// three sides take turns, round after round, on one gateway in a process of
// its own (it serves one client at a time), in an order that moves on by one
// each round; each connects and makes one cycle of reads untimed before its
// round. A round's reads follow the schedule of the meter's 3x list; the log
// never changes sheet or file inside a round: a sheet that has no room for the
// next round is changed before the turn starts, and the save that the change
// starts is over by then.
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <modbus.h>

#include "bench_support.h"
#include "excel_log/log_book.h"
#include "excel_log/workbook.h"

namespace {

// Room kept free on a sheet beyond a round's rows.
constexpr double kSpareRows = 100;

// A new worksheet now, outside any timed round, when the next round's rows
// might not fit the open one; the save that a change of sheet starts on its
// own thread is over before the round, which it would otherwise run beside.
void make_room(MainWindow& window, double rows)
{
    LogBook& log = window.log_book();
    LogBook::log_page page;
    if (!log.log_workbook_open() || !log.page_for_values(page))
        return;
    if (log.excel_row() + rows + kSpareRows > 65000)
        log.new_worksheet_check(page, Worksheet::kMaxRows);
    log.finish_log_saves();
}

// The floor the platform sets under the tool: a bare event-driven Qt client on
// the same event loop, making the same reads and doing nothing with the
// replies but wait for the whole of each before it sends the next request.
class BareQtClient {
public:
    BareQtClient(const polling_schedule& schedule, quint16 port) : reads_(schedule), port_(port)
    {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { take_replies(); });
    }

    bool connect_to_gateway()
    {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port_);
        return socket_.waitForConnected(5000);
    }
    void disconnect_from_gateway()
    {
        socket_.abort();
        buffer_.clear();
    }

    // Returns once `reads` replies have come in whole.
    void read(int reads)
    {
        left_ = reads;
        send_next();
        loop_.exec();
    }

private:
    void send_next()
    {
        const poll_block& block = reads_.next();
        ++transaction_;
        const char request[12] = {char(transaction_ >> 8), char(transaction_), 0, 0, 0, 6, 1, 4,
                                  char(block.start_offset >> 8), char(block.start_offset),
                                  char(block.register_count >> 8), char(block.register_count)};
        socket_.write(request, sizeof request);
        socket_.flush();  // out now, not at the next turn of the loop
    }

    void take_replies()
    {
        buffer_ += socket_.readAll();
        while (buffer_.size() >= 6) {
            const qsizetype length = 6 + ((quint8(buffer_[4]) << 8) | quint8(buffer_[5]));
            if (buffer_.size() < length)
                return;
            buffer_.remove(0, length);
            if (--left_ == 0) {
                loop_.quit();
                return;
            }
            send_next();
        }
    }

    bench::ReadSequence reads_;
    quint16 port_;
    QTcpSocket socket_;
    QByteArray buffer_;
    QEventLoop loop_;
    quint16 transaction_ = 0;
    int left_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    const int code = argc > 1 ? std::atoi(argv[1]) : 40;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const int reads = argc > 3 ? std::max(10, std::atoi(argv[3])) : 3000;
    if (!bench::known_meter(code))
        return 2;
    bench::GatewayProcess gateway;
    if (!gateway.start(code)) {
        std::fprintf(stderr, "the gateway could not listen\n");
        return 1;
    }
    QTemporaryDir home;
    bench::prepare_environment(home.path().toLocal8Bit());
    QApplication app(argc, argv);

    bench::ToolSession tool(code, gateway.port());
    MainWindow& window = tool.window;
    tool.pause();
    modbus_t* client = modbus_new_tcp("127.0.0.1", gateway.port());
    if (!client) {
        std::fprintf(stderr, "no libmodbus client\n");
        return 1;
    }
    // A round must fit on one worksheet: one that cannot always meets a change
    // of sheet and would be run again and again.
    const double round_rows = tool.log_rows_per_read() * (reads + 2 * double(tool.schedule.end_step()));
    if (round_rows + kSpareRows > 65000) {
        std::fprintf(stderr, "%d reads write more log rows than one worksheet holds: take fewer\n", reads);
        return 2;
    }
    bench::ReadSequence peer_reads(tool.schedule);
    BareQtClient bare(tool.schedule, gateway.port());
    uint16_t registers[128];

    // One timed round of one side: seconds and thread CPU seconds a request.
    struct timing {
        double seconds = 0;
        double cpu = 0;
    };
    const auto timed = [reads](const auto& make_reads) {
        const double cpu0 = bench::thread_cpu_seconds();
        const double start = bench::monotonic_seconds();
        make_reads(reads);
        return timing{(bench::monotonic_seconds() - start) / reads, (bench::thread_cpu_seconds() - cpu0) / reads};
    };
    // Each side connects and makes one cycle of reads untimed before its round.
    const int cycle = int(tool.schedule.blocks.size());
    const auto libmodbus_reads = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const poll_block& block = peer_reads.next();
            if (modbus_read_input_registers(client, block.start_offset, block.register_count, registers) < 0) {
                std::fprintf(stderr, "libmodbus read failed: %s\n", modbus_strerror(errno));
                std::exit(1);
            }
        }
    };
    // False when a change of file (midnight, the hour) fell into the round.
    const auto tool_round = [&](timing& result) {
        tool.resume(false);  // the first tick opens the link again
        tool.unpaced_reads(tool.schedule.end_step());
        const QString file = window.excel_address->text();
        const int sheet = window.log_book().sheet_index();
        result = timed([&](int count) { tool.unpaced_reads(count); });
        tool.pause();
        return window.excel_address->text() == file && window.log_book().sheet_index() == sheet;
    };
    const auto libmodbus_round = [&](timing& result) {
        if (modbus_connect(client) != 0) {
            std::fprintf(stderr, "libmodbus client could not connect: %s\n", modbus_strerror(errno));
            std::exit(1);
        }
        libmodbus_reads(cycle);
        result = timed(libmodbus_reads);
        modbus_close(client);
    };
    const auto bare_round = [&](timing& result) {
        if (!bare.connect_to_gateway()) {
            std::fprintf(stderr, "the bare Qt client could not connect\n");
            std::exit(1);
        }
        bare.read(cycle);
        result = timed([&](int count) { bare.read(count); });
        bare.disconnect_from_gateway();
    };

    bench::Samples tool_seconds, peer_seconds, tool_cpu, peer_cpu, bare_seconds, bare_cpu;
    int repeated = 0;
    for (int round = 0; round < rounds; ++round) {
        make_room(window, round_rows);
        // The sides take turns in an order that moves on by one each round,
        // so that none always comes first, after the sheet change's save, or
        // after the same neighbour.
        timing tool_time, peer_time, bare_time;
        bool whole = true;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: whole = tool_round(tool_time) && whole; break;
            case 1: libmodbus_round(peer_time); break;
            default: bare_round(bare_time); break;
            }
        }
        if (!whole) {
            ++repeated;
            --round;
            continue;
        }
        tool_seconds.add(tool_time.seconds);
        tool_cpu.add(tool_time.cpu);
        peer_seconds.add(peer_time.seconds);
        peer_cpu.add(peer_time.cpu);
        bare_seconds.add(bare_time.seconds);
        bare_cpu.add(bare_time.cpu);
    }
    modbus_free(client);

    std::printf("meter code %d: %zu blocks a cycle, %d reads a round\n", code, tool.schedule.blocks.size(),
                reads);
    bench::print_pair("time per request, unpaced", "us", 1e6, "tool (whole poll path)", tool_seconds,
                      "libmodbus client", peer_seconds);
    std::printf("  requests/s: tool %.0f / %.0f, libmodbus %.0f / %.0f (best / median)\n",
                1 / tool_seconds.min(), 1 / tool_seconds.median(), 1 / peer_seconds.min(),
                1 / peer_seconds.median());
    std::printf("  tool's rate as a share of libmodbus's: %.2fx best, %.2fx median\n",
                peer_seconds.min() / tool_seconds.min(), peer_seconds.median() / tool_seconds.median());
    // Each tool round against the libmodbus round of the same turn: the
    // machine's speed drifts less within a turn than across the whole run.
    bench::Samples paired;
    for (size_t i = 0; i < tool_seconds.values.size(); ++i)
        paired.add(peer_seconds.values[i] / tool_seconds.values[i]);
    std::printf("  the same, round by round (each tool round over the libmodbus round of its turn): "
                "%.2fx worst, %.2fx median\n",
                *std::min_element(paired.values.begin(), paired.values.end()), paired.median());
    std::printf("  thread CPU per request: tool %.1f / %.1f us, libmodbus %.1f / %.1f us\n", tool_cpu.min() * 1e6,
                tool_cpu.median() * 1e6, peer_cpu.min() * 1e6, peer_cpu.median() * 1e6);
    std::printf("  beside a bare event-driven Qt client making the same reads (the platform's floor):\n");
    std::printf("    its rate as a share of libmodbus's: %.2fx best, %.2fx median\n",
                peer_seconds.min() / bare_seconds.min(), peer_seconds.median() / bare_seconds.median());
    std::printf("    the tool's rate as a share of its: %.2fx best, %.2fx median\n",
                bare_seconds.min() / tool_seconds.min(), bare_seconds.median() / tool_seconds.median());
    std::printf("    its thread CPU per request: %.1f / %.1f us\n", bare_cpu.min() * 1e6, bare_cpu.median() * 1e6);
    if (repeated)
        std::printf("  %d round(s) run again: the log changed file inside them\n", repeated);
    std::printf("peak resident memory: %ld KiB\n", bench::peak_resident_kib());
    return 0;
}
