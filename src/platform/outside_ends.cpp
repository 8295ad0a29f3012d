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

#include "platform/message_box.h"

namespace {
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe through which a signal handler wakes the event loop: a handler may
// do nothing but write to it. Open as long as the process lives, as the
// handlers are installed: a handler never writes to a descriptor reused for
// another file.
int wake_pipe[2] = {-1, -1};
bool signals_taken_over = false;
// Messages come from every thread.
std::atomic<OutsideEnds*> watcher{nullptr};
std::atomic<QtMessageHandler> next_handler{nullptr};
// An end is under way: later signals, and the loss of the display, add
// nothing. User-interface thread only.
bool end_under_way = false;

// From here on no one is there to answer: no box opens any more.
void start_end()
{
    end_under_way = true;
    message_box::divert_to_standard_error();
}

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
    if (!application || QThread::currentThread() != application->thread() || end_under_way)
        return;
    start_end();
    emit ends->displayLost();
}
}  // namespace

void OutsideEnds::take_over_signals()
{
    if (std::exchange(signals_taken_over, true))
        return;
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    for (const int number : kEndingSignals) {
        struct sigaction before {};
        if (::sigaction(number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        struct sigaction wake {};
        wake.sa_handler = wake_event_loop;
        sigemptyset(&wake.sa_mask);
        wake.sa_flags = SA_RESTART;
        ::sigaction(number, &wake, nullptr);
    }
}

OutsideEnds::OutsideEnds(QObject* parent) : QObject(parent)
{
    Q_ASSERT(!watcher.load());
    watcher = this;
    take_over_signals();
    // A signal that came before is in the pipe already: its wake-up comes
    // with the first round of the event loop.
    if (wake_pipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &OutsideEnds::take_wake_up);
    }
    next_handler = qInstallMessageHandler(watch_messages);
}

// The signals stay taken over: one that comes while the end goes on, after
// the window is gone, is dropped, not left to end the process by default.
OutsideEnds::~OutsideEnds()
{
    qInstallMessageHandler(next_handler.exchange(nullptr));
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
    if (first == 0 || end_under_way)
        return;
    start_end();
    emit terminationAsked(first);
}
