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

namespace {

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
    QApplication app(argc, argv);
    bench::DrivenSession driven(code);
    if (!driven.started())
        return {};
    const MainWindow& window = driven.tool->window;

    // Nearly full: a window's reads before the change, and the window before.
    const double rows_per_read = driven.tool->log_rows_per_read();
    const double full = Worksheet::kMaxRows - 1.2 * kWindowReads * rows_per_read;
    while (window.log_book().excel_row() < full)
        driven.reads(1);
    if (window.log_book().sheet_index() != 1)
        return {};

    StallProbe probe;
    probe.start();
    driven.reads(kWindowReads);
    const double before = probe.stop();

    const QString file = window.excel_address->text();
    probe.start();
    if (change == Change::file)
        driven.now = driven.now.addSecs(30 * 60);
    driven.reads(kWindowReads);
    const double at_change = probe.stop();
    const bool changed = change == Change::file ? window.excel_address->text() != file : window.log_book().sheet_index() == 2;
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
