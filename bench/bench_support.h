#pragma once
// What the benchmark programs share: clocks and memory figures, the figures of
// rounds run alternately beside a peer, child processes, a gateway in a
// process of its own, and the tool's window connected to a gateway, at its
// own pace or with its clock driven by the ticks.
//
// A figure is only worth what its peer shows in the same run: every program
// measures the tool and its peer in alternating rounds, so a busy machine
// slows both alike, and prints the best (min) and the median of the rounds.
#include <QApplication>
#include <QDateTime>
#include <QString>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/polling_schedules.h"
#include "meter_link/request_link.h"
#include "catalogue/register_catalogue.h"
#include "platform/clock.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "support/simulated_gateway.h"
#include "support/window_fixture.h"

namespace bench {

inline double seconds_of(const timespec& ts)
{
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double monotonic_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return seconds_of(ts);
}

// CPU time of the calling thread.
inline double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return seconds_of(ts);
}

// CPU time of every thread of this process.
inline double process_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return seconds_of(ts);
}

// A "VmRSS:"-like line of /proc/self/status, in KiB.
inline long status_kib(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0) {
            kib = std::atol(line + length);
            break;
        }
    std::fclose(status);
    return kib;
}

inline long resident_kib() { return status_kib("VmRSS:"); }
inline long peak_resident_kib() { return status_kib("VmHWM:"); }

struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
};

// One line per side and the ratios of the tool to its peer, for figures where
// less is better (seconds, CPU, bytes): "tool/peer" at the best round and at
// the median. scale turns a sample into the unit printed.
inline void print_pair(const char* what, const char* unit, double scale, const char* tool_name,
                       const Samples& tool, const char* peer_name, const Samples& peer)
{
    std::printf("%s (%zu rounds each, min / median)\n", what, tool.values.size());
    std::printf("  %-28s %12.3f / %12.3f %s\n", tool_name, tool.min() * scale, tool.median() * scale, unit);
    std::printf("  %-28s %12.3f / %12.3f %s\n", peer_name, peer.min() * scale, peer.median() * scale, unit);
    if (peer.min() > 0 && peer.median() > 0)
        std::printf("  %-28s %12.2fx / %11.2fx\n", "tool / peer", tool.min() / peer.min(),
                    tool.median() / peer.median());
}

// Runs work in a child process of its own and returns the figures it returned
// (empty when the child failed). Call it before any QApplication exists: the
// child builds its own.
inline std::vector<double> in_child(const std::function<std::vector<double>()>& work)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        close(pipe_ends[0]);
        const std::vector<double> figures = work();
        const ssize_t bytes = ssize_t(figures.size() * sizeof(double));
        const bool sent = write(pipe_ends[1], figures.data(), size_t(bytes)) == bytes;
        std::fflush(nullptr);
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    std::vector<double> figures;
    double figure;
    for (;;) {
        const ssize_t got = read(pipe_ends[0], &figure, sizeof figure);
        if (got == ssize_t(sizeof figure))
            figures.push_back(figure);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? figures : std::vector<double>{};
}

// Input registers of a meter's list hold values that read as their offsets.
inline void fill_list_values(SimulatedGateway& gateway, int meter_code)
{
    if (const std::optional<meter_family> family = family_of(meter_code))
        for (const catalogue_entry& entry : catalogue_of(*family).entries())
            gateway.setInputFloat(entry.register_offset, float(entry.register_offset) + 0.5f);
}

// A float for each n below a million with seven significant digits of its
// own: "200.0001", "200.0002", ...
inline float changing_value(long n)
{
    return float(200.0 + double(n % 1000000) * 0.0001);
}

// Every input-register read finds new values in the registers it reads, as
// from a live meter: each float a text not seen before.
inline void change_values_at_every_read(SimulatedGateway& gateway)
{
    auto next = std::make_shared<long>(0);
    gateway.setBeforeReply([&gateway, next](const SimulatedGateway::Request& request) {
        if (request.function != 4)
            return;
        for (int i = 0; i + 1 < request.count; i += 2)
            gateway.setInputFloat(quint16(request.start + i), changing_value((*next)++));
    });
}

// A simulated gateway serving from a child process, so that the CPU time of
// this process is the tool's (or its peer's) alone; its values change at
// every read. Start it before any QApplication exists. The child ends with
// this object, or with this process.
class GatewayProcess {
public:
    GatewayProcess() = default;
    GatewayProcess(const GatewayProcess&) = delete;
    GatewayProcess& operator=(const GatewayProcess&) = delete;
    ~GatewayProcess() { stop(); }

    bool start(int meter_code)
    {
        int to_parent[2];
        int from_parent[2];
        if (pipe(to_parent) != 0 || pipe(from_parent) != 0)
            return false;
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ < 0)
            return false;
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(to_parent[0]);
            close(from_parent[1]);
            SimulatedGateway gateway;
            change_values_at_every_read(gateway);
            quint16 port = 0;
            if (gateway.start()) {
                fill_list_values(gateway, meter_code);
                port = gateway.port();
            }
            (void)!write(to_parent[1], &port, sizeof port);
            char any;
            while (read(from_parent[0], &any, 1) < 0 && errno == EINTR) {
            }
            gateway.stop();
            _exit(0);
        }
        close(to_parent[1]);
        close(from_parent[0]);
        keep_alive_ = from_parent[1];
        const bool got = read(to_parent[0], &port_, sizeof port_) == ssize_t(sizeof port_);
        close(to_parent[0]);
        return got && port_ != 0;
    }

    quint16 port() const { return port_; }

    void stop()
    {
        if (pid_ <= 0)
            return;
        close(keep_alive_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int keep_alive_ = -1;
    quint16 port_ = 0;
};

// The offscreen platform unless QT_QPA_PLATFORM says otherwise, and a home
// directory of its own (private, as a runtime directory must be) for the log
// folder.
inline void prepare_environment(const QByteArray& home)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HOME", home);
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", home);
}

// True when the code names a meter of the meter list; otherwise says so.
inline bool known_meter(int meter_code)
{
    if (measurement_schedule(meter_code) && meter_list_position(meter_code) >= 0)
        return true;
    std::fprintf(stderr, "no meter of code %d\n", meter_code);
    return false;
}

// The tool's window as the operator leaves it: the meter chosen, the window
// shown, CONNECT pressed on the 3x page, the log on.
class ToolSession {
public:
    ToolSession(int meter_code, quint16 port) : schedule(*measurement_schedule(meter_code))
    {
        message_box::install([](const QString& text, const QString& title) {
            std::fprintf(stderr, "message box %s: %s\n", qPrintable(title), qPrintable(text));
        });
        window.end_program = [] {};
        window.Form_Load();
        window.Form7->Combo22->setListIndex(meter_list_position(meter_code));
        window.Form7->Command1_Click();
        window.txtHost->setText("127.0.0.1");
        window.txtPort->setText(QString::number(port));
        window.cmdConnect_Click();
        // Polling starts once the assignment block has been read.
        while (!window.Timer1->isEnabled() || window.data_recieve)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Handles events until no request is outstanding.
    void settle()
    {
        while (window.data_recieve)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // One polling tick fired right after the last reply: true when it sent a
    // read (the end step sends none), which has been answered on return.
    bool unpaced_tick()
    {
        window.Timer1->fire();
        window.Timer1->setInterval(0);  // no tick of its own in between
        if (!window.data_recieve)
            return false;
        settle();
        return true;
    }

    // Reads in the schedule's order, each fired right after the last reply.
    void unpaced_reads(int reads)
    {
        for (int done = 0; done < reads;)
            done += unpaced_tick() ? 1 : 0;
    }

    // Ticks stop; the link is closed so that another client can reach the
    // gateway (it serves one at a time).
    void pause()
    {
        settle();
        window.Timer1->setEnabled(false);
        window.Timer5->setEnabled(false);
        window.request_link().close_tcp_link();
    }

    // Polling goes on after pause(), at the timer's own pace or (unpaced) by
    // fired ticks alone; the link opens again at the first tick.
    void resume(bool paced)
    {
        if (!paced)
            window.Timer1->setInterval(0);
        window.Timer1->setEnabled(true);
    }

    // Registers of one poll cycle's values, headers included: an upper bound
    // of the log rows one read writes, on average over a cycle.
    double log_rows_per_read() const
    {
        int values = 0;
        for (const poll_block& block : schedule.blocks)
            values += block.register_count / 2;
        return double(values + 5) / double(schedule.blocks.size());
    }

    const polling_schedule& schedule;
    MainWindow window;
};

// The polling timer's interval: the pace the tool polls at.
constexpr int kPollingTickMs = 150;

// The tool polling a gateway of this process (its list values reading as
// their offsets) with its ticks fired back to back and the clock it reads
// driven by them: each tick moves it on by the polling timer's interval, so
// that minutes of polling take seconds. The clock starts on a minute's
// boundary. Make it once a QApplication exists.
class DrivenSession {
public:
    explicit DrivenSession(int meter_code)
    {
        if (!gateway.start())
            return;
        fill_list_values(gateway, meter_code);
        clock_source::install([this] { return now; });
        tool.emplace(meter_code, gateway.port());
        tool->window.Timer5->setEnabled(false);
        tool->window.Timer1->setInterval(0);  // fired ticks only
    }
    ~DrivenSession() { clock_source::install({}); }
    DrivenSession(const DrivenSession&) = delete;
    DrivenSession& operator=(const DrivenSession&) = delete;

    // False when the gateway could not listen.
    bool started() const { return tool.has_value(); }

    // One polling tick, then the clock a tick on: true when the tick sent a
    // read (the end step sends none).
    bool tick()
    {
        const bool read = tool->unpaced_tick();
        now = now.addMSecs(kPollingTickMs);
        if (gateway.requestCount() > 100000)
            gateway.clearRequests();  // its record of requests is no part of the tool
        return read;
    }

    // Ticks until `count` reads have been answered.
    void reads(int count)
    {
        for (int done = 0; done < count;)
            done += tick() ? 1 : 0;
    }

    const QDateTime start{QDate(2024, 3, 5), QTime(10, 0)};
    QDateTime now = start;
    SimulatedGateway gateway;
    std::optional<ToolSession> tool;
};

// The blocks of a schedule in polling order, for a peer making the same reads.
class ReadSequence {
public:
    explicit ReadSequence(const polling_schedule& schedule) : schedule_(schedule) {}
    const poll_block& next()
    {
        const poll_block& block = schedule_.blocks[next_];
        next_ = (next_ + 1) % schedule_.blocks.size();
        return block;
    }

private:
    const polling_schedule& schedule_;
    size_t next_ = 0;
};

}  // namespace bench
