// bench_session_memory [minutes] [rounds] [meter code]: resident memory over a
// logged polling session of `minutes` (default 30) at the designed pace, run
// faster than real time, beside the same session whose values never change.
//
// The clock the tool reads is driven: each polling tick is fired right after
// the last reply and moves the clock on by the tick's 150 ms, so a 30-minute
// session (the whole life of one log workbook) takes seconds. The log's own
// timer that saves the open workbook runs on real time, which the session
// outpaces: it is fired at each of its intervals on the driven clock. Each
// save, at a sheet change or by that timer, is over before the next tick, as
// at the designed pace, where a save takes a few milliseconds. In the session
// measured, every value read is new (its text never seen before, as a live
// meter's can be); in its peer every read brings the same values. Each session
// runs in a process of its own, the two kinds in turns, `rounds` (default 5)
// times each; meter code 240 unless given. The difference of the two growths,
// divided by the number of value texts, is what a distinct text costs.
#include <QTemporaryDir>

#include "bench_support.h"
#include "excel_log/log_book.h"
#include "meter_link/poller.h"
#include "platform/interval_timer.h"

namespace {

struct Session {
    double start_kib = 0;  // once the first poll cycle is logged
    double end_kib = 0;
    double peak_kib = 0;
    double values = 0;  // values read
    double distinct_texts = 0;  // new values the gateway gave, each a text of its own
    double seconds = 0;  // real time the session took
};

Session run_session(int code, int minutes, bool values_change, int argc, char** argv)
{
    Session session;
    QApplication app(argc, argv);
    bench::DrivenSession driven(code);
    if (!driven.started())
        return session;
    const polling_schedule& schedule = driven.tool->schedule;
    MainWindow& window = driven.tool->window;
    SimulatedGateway& gateway = driven.gateway;
    IntervalTimer* const log_save_timer = window.findChild<IntervalTimer*>(QStringLiteral("log_save_timer"));
    if (!log_save_timer)
        return session;
    QDateTime next_save = driven.start.addMSecs(log_save_timer->interval());

    long next_value = 0;
    const auto tick = [&] {
        if (const poll_block* block = schedule.block_at(window.poller().poll_step())) {
            // The values of the block this tick reads, new ones each time.
            if (values_change)
                for (int i = 0; i < block->register_count; i += 2)
                    gateway.setInputFloat(quint16(block->start_offset + i), bench::changing_value(next_value++));
            session.values += block->register_count / 2;
        }
        driven.tick();
        if (driven.now >= next_save) {
            next_save = next_save.addMSecs(log_save_timer->interval());
            if (log_save_timer->isEnabled())
                log_save_timer->fire();
        }
        window.log_book().finish_log_saves();
    };
    for (int i = 0; i <= schedule.end_step(); ++i)
        tick();
    gateway.clearRequests();
    session.start_kib = double(bench::resident_kib());
    const double start = bench::monotonic_seconds();
    // The clock starts on a minute's boundary: the session ends before the
    // log's 30-minute change of file.
    const QDateTime end = driven.start.addSecs(60 * minutes);
    while (driven.now < end)
        tick();
    session.seconds = bench::monotonic_seconds() - start;
    session.end_kib = double(bench::resident_kib());
    session.peak_kib = double(bench::peak_resident_kib());
    session.distinct_texts = double(next_value);
    return session;
}

}  // namespace

int main(int argc, char** argv)
{
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int code = argc > 3 ? std::atoi(argv[3]) : 240;
    if (!bench::known_meter(code))
        return 2;
    QTemporaryDir home;
    bench::prepare_environment(home.path().toLocal8Bit());

    bench::Samples growth[2], end_kib[2], peak_kib[2], seconds[2];
    double values = 0, distinct = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const bool values_change : {true, false}) {
            const std::vector<double> figures = bench::in_child([&] {
                const Session s = run_session(code, minutes, values_change, argc, argv);
                return std::vector<double>{s.start_kib, s.end_kib, s.peak_kib, s.values, s.distinct_texts,
                                           s.seconds};
            });
            if (figures.size() != 6 || figures[0] <= 0) {
                std::fprintf(stderr, "a session failed\n");
                return 1;
            }
            const int kind = values_change ? 0 : 1;
            growth[kind].add((figures[1] - figures[0]) * 1024);
            end_kib[kind].add(figures[1]);
            peak_kib[kind].add(figures[2]);
            seconds[kind].add(figures[5]);
            if (values_change) {
                values = figures[3];
                distinct = figures[4];
            }
        }
    }
    std::printf("meter code %d: a %d-minute session at %d ms ticks, %.0f values logged\n", code, minutes,
                bench::kPollingTickMs, values);
    bench::print_pair("resident memory growth over the session", "MiB", 1.0 / (1024 * 1024),
                      "every value new", growth[0], "values never change", growth[1]);
    bench::print_pair("resident memory at the end", "MiB", 1.0 / 1024, "every value new", end_kib[0],
                      "values never change", end_kib[1]);
    bench::print_pair("peak resident memory", "MiB", 1.0 / 1024, "every value new", peak_kib[0],
                      "values never change", peak_kib[1]);
    std::printf("bytes per distinct value text (%.0f texts): %.1f / %.1f (from the min / median growths)\n",
                distinct, (growth[0].min() - growth[1].min()) / distinct,
                (growth[0].median() - growth[1].median()) / distinct);
    std::printf("real time of a session: %.1f / %.1f s\n", seconds[0].min(), seconds[0].median());
    return 0;
}
