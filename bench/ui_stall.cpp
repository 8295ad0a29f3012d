// bench_ui_stall [rounds] [meter code]: the longest stall of the user-interface
// thread when the log changes worksheet, and when it changes file, with a full
// worksheet; beside the longest stall of the same number of reads just before,
// when nothing changes.
//
// A probe timer ticks every millisecond on the user-interface thread; a stall
// is the longest time between two of its ticks. The tool polls the gateway
// with its ticks fired back to back and the clock it reads driven by the ticks'
// 150 ms, until the worksheet is nearly full. Then:
//  - worksheet change: polling goes on until the rows run past the sheet's
//    last and a new worksheet starts;
//  - file change: the clock moves on 30 minutes, and the next logged value
//    starts a new workbook.
// Each change runs in a process of its own, the two kinds in turns, `rounds`
// (default 5) times each; meter code 240 unless given.
#include <QTemporaryDir>
#include <QTimer>

#include "bench_support.h"
#include "excel_log/workbook.h"
#include "platform/clock.h"

namespace {

constexpr int kTickMs = 150;
constexpr int kWindowReads = 200;  // reads around a change that the probe watches

class StallProbe {
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = bench::monotonic_seconds();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        longest_ = 0;
        last_ = bench::monotonic_seconds();
        timer_.start();
    }
    // The longest time between two ticks since start(), up to now.
    double stop()
    {
        longest_ = std::max(longest_, bench::monotonic_seconds() - last_);
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    double longest_ = 0;
    double last_ = 0;
};

enum class Change { worksheet, file };

// {stall at the change, stall before it}; empty when the change did not come.
std::vector<double> measure(Change change, int code, int argc, char** argv)
{
    SimulatedGateway gateway;
    if (!gateway.start())
        return {};
    bench::fill_list_values(gateway, code);
    QDateTime now(QDate(2024, 3, 5), QTime(10, 0));
    clock_source::install([&now] { return now; });
    QApplication app(argc, argv);
    bench::ToolSession tool(code, gateway.port());
    MainWindow& window = tool.window;
    window.Timer5->setEnabled(false);
    window.Timer1->setInterval(0);  // fired ticks only
    const auto reads = [&](int count) {
        for (int done = 0; done < count;) {
            done += tool.unpaced_tick() ? 1 : 0;
            now = now.addMSecs(kTickMs);
            if (gateway.requestCount() > 100000)
                gateway.clearRequests();
        }
    };

    // Nearly full: a window's reads before the change, and the window before.
    const double rows_per_read = tool.log_rows_per_read();
    const double full = Worksheet::kMaxRows - 1.2 * kWindowReads * rows_per_read;
    while (window.excel_row < full)
        reads(1);
    if (window.sheet_index != 1)
        return {};

    StallProbe probe;
    probe.start();
    reads(kWindowReads);
    const double before = probe.stop();

    const QString file = window.excel_address->text();
    probe.start();
    if (change == Change::file)
        now = now.addSecs(30 * 60);
    reads(kWindowReads);
    const double at_change = probe.stop();
    const bool changed = change == Change::file ? window.excel_address->text() != file : window.sheet_index == 2;
    clock_source::install({});
    if (!changed)
        return {};
    return {at_change, before};
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int code = argc > 2 ? std::atoi(argv[2]) : 240;
    if (!bench::known_meter(code))
        return 2;
    QTemporaryDir home;
    bench::prepare_environment(home.path().toLocal8Bit());
    bench::Samples at_change[2], before[2];
    for (int round = 0; round < rounds; ++round) {
        for (const Change change : {Change::worksheet, Change::file}) {
            const std::vector<double> figures = bench::in_child([&] { return measure(change, code, argc, argv); });
            if (figures.size() != 2) {
                std::fprintf(stderr, "the change did not come\n");
                return 1;
            }
            at_change[int(change)].add(figures[0]);
            before[int(change)].add(figures[1]);
        }
    }
    std::printf("meter code %d: longest stall of the user-interface thread, %d reads watched each\n", code,
                kWindowReads);
    bench::print_pair("worksheet change of a full sheet", "ms", 1e3, "reads across the change",
                      at_change[int(Change::worksheet)], "reads before it", before[int(Change::worksheet)]);
    bench::print_pair("file change (30 minutes) of a full sheet", "ms", 1e3, "reads across the change",
                      at_change[int(Change::file)], "reads before it", before[int(Change::file)]);
    return 0;
}
