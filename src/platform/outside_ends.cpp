#include "platform/outside_ends.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe through which a signal handler wakes the event loop: a handler may
// do nothing but write to it.
int wake_pipe[2] = {-1, -1};
// Messages come from every thread.
std::atomic<OutsideEnds*> watcher{nullptr};
std::atomic<QtMessageHandler> next_handler{nullptr};
// An end is under way: later signals, and the loss of the display, add
// nothing. User-interface thread only.
bool ending = false;
// The dispositions the signals taken over had before.
bool taken_over[std::size(kEndingSignals)] = {};
struct sigaction dispositions_before[std::size(kEndingSignals)] = {};

extern "C" void wake_event_loop(int signal_number)
{
    const int saved_errno = errno;
    const unsigned char number = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &number, 1);
    errno = saved_errno;
}

// Qt's xcb plugin reports a broken connection with this warning and then calls
// exit(1) at once: no event, no aboutToQuit, no close. The warning, passed to
// the message handler on the user-interface thread, is the only notice.
bool tells_display_lost(QtMsgType type, const QString& text)
{
    return type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"));
}

void watch_messages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (const QtMessageHandler next = next_handler.load())
        next(type, context, text);
    OutsideEnds* const ends = watcher.load();
    if (!ends || !tells_display_lost(type, text))
        return;
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread() || ending)
        return;
    ending = true;
    emit ends->displayLost();
}
}  // namespace

OutsideEnds::OutsideEnds(QObject* parent) : QObject(parent)
{
    Q_ASSERT(!watcher.load());
    watcher = this;
    ending = false;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &OutsideEnds::take_wake_up);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction& before = dispositions_before[i];
            if (::sigaction(kEndingSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
                continue;
            struct sigaction wake {};
            wake.sa_handler = wake_event_loop;
            sigemptyset(&wake.sa_mask);
            wake.sa_flags = SA_RESTART;
            taken_over[i] = ::sigaction(kEndingSignals[i], &wake, nullptr) == 0;
        }
    }
    next_handler = qInstallMessageHandler(watch_messages);
}

OutsideEnds::~OutsideEnds()
{
    qInstallMessageHandler(next_handler.exchange(nullptr));
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (std::exchange(taken_over[i], false))
            ::sigaction(kEndingSignals[i], &dispositions_before[i], nullptr);
    for (int& end : wake_pipe)
        if (end >= 0)
            ::close(std::exchange(end, -1));
    watcher = nullptr;
}

void OutsideEnds::take_wake_up()
{
    unsigned char numbers[16];
    ssize_t got;
    int first = 0;
    while ((got = ::read(wake_pipe[0], numbers, sizeof numbers)) > 0)
        if (first == 0)
            first = numbers[0];
    if (first == 0 || ending)
        return;
    ending = true;
    emit terminationAsked(first);
}
