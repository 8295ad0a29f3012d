// Message boxes left open, as with nobody at the screen, while replies,
// deadlines and lost links come from a gateway on loopback: polling, logging
// and replies go on, each request ends once, and nothing a box waits for runs
// inside the step that opened it.
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <optional>

#include "excel_log/log_book.h"
#include "excel_log/tool_process.h"
#include "meter_link/polling_schedules.h"
#include "modbus/modbus_frames.h"
#include "setup/setup_fixture.h"
#include "support/file_size_limit.h"
#include "support/posted_events.h"
#include "support/simulated_gateway.h"

namespace {
using gateway_fault = SimulatedGateway::Fault;
constexpr quint8 read_holding = 3;
constexpr quint8 read_input = 4;
constexpr quint8 write_function = 16;
// The boxes as the fixture records them, "title: text".
const QString disconnected_4x = "Read/Write (4x) Registers: DEVICE DISCONNECTED";
const QString disconnected_ua = "User Assignable Registers: DEVICE DISCONNECTED";
const QString assignment_written = "User Assignable Registers: Successful transaction";
// Generous: a busy machine may hold the process for seconds.
constexpr int wait_ms = 30000;
// The watchdog's and the 4x requests' own reply deadlines where a test moves
// on while a request is awaited: long enough that the test's steps always
// come first, however busy the machine.
constexpr int deadline_ms = 5000;
// A reply held back until the test lets it go.
constexpr int until_released = 600000;

// A window on a meter whose boxes are recorded and opened for real, and stay
// open until the test answers them.
class OpenBoxes : public WindowFixture {
public:
    explicit OpenBoxes(std::optional<QDateTime> clock = std::nullopt)
        : WindowFixture({.clock = clock, .boxes_stay_open = true})
    {
    }

    MainWindow& start(int code, quint16 port, page shown)
    {
        open(code);
        window->txtPort->setText(QString::number(port));
        window->txtHost->setText("127.0.0.1");
        if (window->page_shown() == shown)
            window->rerun_page_mode();
        else
            window->show_page(shown);
        return *window;
    }
};

// How far a count has grown while a box was open, from the first moment one
// was seen open. Sampled on the event loop: also inside a box's own event
// loop, were a box to run one.
class GrowthWhileBoxOpen {
public:
    explicit GrowthWhileBoxOpen(std::function<double()> count) : count_(std::move(count))
    {
        sampler_.callOnTimeout([this] {
            if (WindowFixture::open_boxes().isEmpty())
                return;
            const double now = count_();
            if (!from_)
                from_ = now;
            grown_ = now - *from_;
        });
        sampler_.start(5);
    }
    double grown() const { return grown_; }

private:
    std::function<double()> count_;
    std::optional<double> from_;
    double grown_ = 0;
    QTimer sampler_;
};

int requests_of(const SimulatedGateway& gateway, quint8 function, int start = -1)
{
    int found = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        found += request.function == function && (start < 0 || request.start == start) ? 1 : 0;
    return found;
}

// "Pulse Width" (register 12) written 42.5 on the 4x page of the base family,
// awaited by the watchdog and then by its own deadline, each deadline_ms long.
void send_pulse_width(MainWindow& w)
{
    w.parameter_4x().set_deadline_interval(deadline_ms);
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("42.5");
    w.parameter_4x().SEND_Click();
    w.Timer4->setInterval(deadline_ms);
}

// Rows 1 and 2 of the user-assignable page taken, each with a measurement.
void take_two_rows(MainWindow& w)
{
    for (std::size_t k : {0, 1}) {
        w.Check[k]->setValue(true);
        w.Combo[k]->setListIndex(int(k) + 3);
    }
}

bool two_rows_kept(const MainWindow& w)
{
    for (std::size_t k : {0, 1})
        if (!w.Check[k]->value() || w.Combo[k]->listIndex() != int(k) + 3)
            return false;
    return true;
}

// Every box shown so far, in order.
QString told(const WindowFixture& fixture)
{
    return fixture.messages.join(" / ");
}

// Nothing is left that could open a box: no watchdog, no deadline of its
// own, no report posted.
bool nothing_left_to_tell(const MainWindow& w)
{
    return posted_events_handled() && !w.Timer4->isEnabled() && setup_deadlines(w).isEmpty();
}

enum class box_kind { log_not_saved, assignment_written };
enum class handed { read_given_up, write_on_its_deadline };
}  // namespace

Q_DECLARE_METATYPE(box_kind)
Q_DECLARE_METATYPE(handed)

class BoxesLeftOpenTest : public QObject {
    Q_OBJECT
private slots:
    void boxStopsNothing_data();
    void boxStopsNothing();
    void endedDeadlineOpensOneBox();
    void replyWhileABoxWaitsIsTaken();
    void lostRequestsAreToldAfterTheStep();
    void requestHandedOnLeavesNoWatchdog_data();
    void requestHandedOnLeavesNoWatchdog();
    void closeEndsTheToolWithABoxOpen_data();
    void closeEndsTheToolWithABoxOpen();
    void failedSavesOpenOneBoxWhileItWaits();
    void requestsEndedAlikeOpenOneBox();
};

void BoxesLeftOpenTest::boxStopsNothing_data()
{
    QTest::addColumn<box_kind>("kind");
    QTest::newRow("log not saved") << box_kind::log_not_saved;
    // Its echo comes 500 ms late, once page 1 polls: the WRITE's deadline
    // timer ends with the answer, and its due time passes while the box waits.
    QTest::newRow("assignment written") << box_kind::assignment_written;
}

// Base family, page 1 polled after CONNECT. A box nobody answers stops
// nothing: poll reads go out and values are logged while it waits; once it
// is answered nothing else opens, and polling goes on.
void BoxesLeftOpenTest::boxStopsNothing()
{
    QFETCH(box_kind, kind);
    const bool log_box = kind == box_kind::log_not_saved;
    SimulatedGateway gateway;
    if (!log_box)
        gateway.addFault(gateway_fault{write_function, 1, 500});
    QVERIFY(gateway.start());
    // The clock stands still: no half-hour change of the log comes meanwhile.
    OpenBoxes fixture(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    MainWindow& w = fixture.start(40, gateway.port(), log_box ? page::measurements : page::user_assignable);
    LogBook& log = w.log_book();
    log.log_save_timer().setInterval(0);  // the periodic save runs when the test fires it
    const int cycle = measurement_schedule(40)->end_step() - 1;
    const int rows_per_cycle = 5 + 69;
    GrowthWhileBoxOpen reads([&] { return requests_of(gateway, read_input); });
    GrowthWhileBoxOpen logged([&] { return log.excel_row(); });

    if (log_box) {
        w.cmdConnect_Click();
        QTRY_VERIFY_WITH_TIMEOUT(log.excel_row() >= 4 + rows_per_cycle, wait_ms);
        FileSizeLimit full(512);
        log.log_save_timer().fire();
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.messages.isEmpty(), wait_ms);
    } else {
        take_two_rows(w);
        w.user_assignable().write_Click();
        QTRY_COMPARE(requests_of(gateway, write_function), 1);
        w.show_page(page::measurements);
        w.cmdConnect_Click();
    }

    QTRY_VERIFY_WITH_TIMEOUT(!fixture.messages.isEmpty(), wait_ms);
    QTRY_VERIFY2_WITH_TIMEOUT(reads.grown() >= 3 * cycle && logged.grown() >= 2 * rows_per_cycle,
                              qPrintable(QString("while the box was open: %1 poll reads, %2 log rows")
                                             .arg(reads.grown())
                                             .arg(logged.grown())),
                              wait_ms);
    if (log_box) {
        QVERIFY2(fixture.messages.size() == 1
                     && fixture.messages[0].startsWith("Read Only (3x) Register: LOG NOT SAVED. ")
                     && fixture.messages[0].endsWith(". The log is kept and saved again at the next save."),
                 qPrintable(told(fixture)));
    } else {
        QCOMPARE(told(fixture), assignment_written);
    }
    QCOMPARE(WindowFixture::open_boxes().size(), 1);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));

    const QString shown = told(fixture);
    WindowFixture::answer_boxes();
    const int answered_at = requests_of(gateway, read_input);
    QTRY_VERIFY_WITH_TIMEOUT(requests_of(gateway, read_input) >= answered_at + cycle, wait_ms);
    QCOMPARE(told(fixture), shown);
    QVERIFY(WindowFixture::open_boxes().isEmpty());
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString());
}

// Base family: "Pulse Width" written with its echo lost, and the operator on
// the user-assignable page once the write has gone out. The write ends at its
// own deadline, told by one box; answered, nothing else opens, and the tool
// goes on.
void BoxesLeftOpenTest::endedDeadlineOpensOneBox()
{
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{write_function, 1, 0, true});
    QVERIFY(gateway.start());
    OpenBoxes fixture;
    MainWindow& w = fixture.start(40, gateway.port(), page::parameter_4x);
    send_pulse_width(w);
    QTRY_COMPARE(requests_of(gateway, write_function, 12), 1);
    w.show_page(page::user_assignable);

    QTRY_VERIFY_WITH_TIMEOUT(!fixture.messages.isEmpty(), wait_ms);
    WindowFixture::answer_boxes();
    QVERIFY(nothing_left_to_tell(w));
    QCOMPARE(told(fixture), disconnected_4x);
    QVERIFY(WindowFixture::open_boxes().isEmpty());

    take_two_rows(w);
    w.user_assignable().write_Click();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.messages.size(), 2, wait_ms);
    QCOMPARE(told(fixture), disconnected_4x + " / " + assignment_written);
    QCOMPARE(requests_of(gateway, write_function), 2);
}

// Code 200: a start count of 500 whose count is refused late; while it runs
// the operator picks the first parameter and presses SEND, a read that goes
// out once the count has ended, right before the refusal's box opens. The box
// stays open; the read's answer, which comes meanwhile, is taken, and nothing
// is reported lost.
void BoxesLeftOpenTest::replyWhileABoxWaitsIsTaken()
{
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6038, 6.0f);  // six digits
    gateway.setHoldingFloat(6002, 15.0f);
    gateway.addFault(gateway_fault{write_function, 3, until_released, false, 4});  // the count
    QVERIFY(gateway.start());
    OpenBoxes fixture;
    MainWindow& w = fixture.start(200, gateway.port(), page::parameter_4x);
    w.parameter_4x().set_deadline_interval(until_released);  // the refusal ends the count
    w.Combo1->setListIndex(92);  // register 800
    QTRY_VERIFY(!w.parameter_4x().limit_read_pending());
    w.enter_4x_value->setText("500");
    w.parameter_4x().SEND_Click();
    QTRY_VERIFY(requests_of(gateway, write_function, 800) >= 1);
    w.Combo1->setListIndex(0);  // "Demand integration time", register 6002, read
    w.parameter_4x().SEND_Click();
    QTRY_COMPARE(requests_of(gateway, write_function, 800), 3);
    gateway.releaseDelayedReplies();

    QTRY_VERIFY_WITH_TIMEOUT(!fixture.messages.isEmpty(), wait_ms);
    QCOMPARE(told(fixture), "Exception: " + modbus::exception_text(4));
    QTRY_COMPARE_WITH_TIMEOUT(w.enter_4x_value->text(), QString("15"), wait_ms);
    QCOMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(requests_of(gateway, read_holding, 6002), 1);
    QCOMPARE(WindowFixture::open_boxes().size(), 1);
    QVERIFY(nothing_left_to_tell(w));
    QCOMPARE(told(fixture), "Exception: " + modbus::exception_text(4));
}

// Code 200: a user-assignable WRITE that is never answered, then page 0 and a
// start count picked, whose limit read is not answered either; the gateway
// then closes the link. The 4x page's requests end with it as at its
// watchdog's expiry, told by its box; the WRITE, lost with the same link, is
// told once that expiry has run to its end (entry emptied, page mode run
// again), not from within it. Each box opens once.
void BoxesLeftOpenTest::lostRequestsAreToldAfterTheStep()
{
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6038, 6.0f);
    gateway.addFault(gateway_fault{write_function, 1, 0, true});
    gateway.addFault(gateway_fault{read_holding, 2, 0, true});  // the first is the window's probe
    QVERIFY(gateway.start());
    // Each box as the fixture records it, with what the 4x page shows as it opens.
    QStringList seen;
    OpenBoxes fixture;
    message_box::install([&fixture, &seen](const QString& text, const QString& title) {
        fixture.messages.append(title + ": " + text);
        if (const MainWindow* shown = fixture.window.get())  // none while it is being deleted
            seen.append(QString("%1: %2 | pick %3, value '%4'")
                            .arg(title, text)
                            .arg(shown->Combo1->listIndex())
                            .arg(shown->enter_4x_value->text()));
        message_box::open_box(text, title);
    });
    MainWindow& w = fixture.start(200, gateway.port(), page::user_assignable);
    gateway_copies_ids(w);  // so that the limit read goes out beside the WRITE

    take_two_rows(w);
    w.user_assignable().write_Click();
    QTRY_COMPARE(gateway.requestCount(), 2);
    w.show_page(page::parameter_4x);
    w.Combo1->setListIndex(92);
    QTRY_COMPARE(requests_of(gateway, read_holding, 6038), 1);
    w.enter_4x_value->setText("500");
    gateway.dropConnection();

    QTRY_COMPARE_WITH_TIMEOUT(fixture.messages.size(), 2, wait_ms);
    QCOMPARE(seen, QStringList({disconnected_4x + " | pick 92, value '500'", disconnected_ua + " | pick -1, value ''"}));
    QVERIFY(nothing_left_to_tell(w));
    QCOMPARE(told(fixture), disconnected_4x + " / " + disconnected_ua);
    QCOMPARE(WindowFixture::open_boxes().size(), 2);
}

void BoxesLeftOpenTest::requestHandedOnLeavesNoWatchdog_data()
{
    QTest::addColumn<handed>("request");
    QTest::addColumn<QString>("boxes");
    QTest::newRow("read answered late, given up") << handed::read_given_up << QString();
    QTest::newRow("write unanswered, on its own deadline") << handed::write_on_its_deadline << disconnected_4x;
}

// A 4x request sent, and the operator on the user-assignable page once it has
// gone out: a read is given up, a write goes on to its own deadline. The
// watchdog guards nothing any more and stops; page 3 keeps its rows and the
// link, and only the write's end is told.
void BoxesLeftOpenTest::requestHandedOnLeavesNoWatchdog()
{
    QFETCH(handed, request);
    QFETCH(QString, boxes);
    const bool read = request == handed::read_given_up;
    SimulatedGateway gateway;
    gateway.setHoldingFloat(6002, 15.0f);
    // The read's answer comes after the watchdog's interval.
    // The first read is the window's probe.
    gateway.addFault(read ? gateway_fault{read_holding, 2, deadline_ms + 1000}
                          : gateway_fault{write_function, 1, 0, true});
    QVERIFY(gateway.start());
    OpenBoxes fixture;
    MainWindow& w = fixture.start(read ? 200 : 40, gateway.port(), page::parameter_4x);
    // A gateway known to copy ids: the link is kept for what is still awaited.
    gateway_copies_ids(w);
    if (read) {
        w.Combo1->setListIndex(0);  // "Demand integration time", register 6002
        w.parameter_4x().SEND_Click();
        w.Timer4->setInterval(deadline_ms);
    } else {
        send_pulse_width(w);
    }
    QTRY_COMPARE(gateway.requestCount(), 2);
    QVERIFY(w.Timer4->isEnabled());
    const int connections = gateway.connectionCount();
    QSignalSpy arrivals(w.sockMain, &SockMain::dataArrival);
    w.show_page(page::user_assignable);
    const bool watchdog_left = w.Timer4->isEnabled();
    take_two_rows(w);

    // The read's late answer arrives, or the write's deadline passes.
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.messages.isEmpty() || (read && arrivals.count() == 1), wait_ms);
    QVERIFY(nothing_left_to_tell(w));
    QCOMPARE(told(fixture), boxes);
    QVERIFY(two_rows_kept(w));
    QCOMPARE(gateway.connectionCount(), connections);
    QVERIFY(gateway.isClientConnected());
    QVERIFY2(!watchdog_left, "the watchdog ran on once its request was handed on");
    QCOMPARE(gateway.requestCount(), 2);
}

void BoxesLeftOpenTest::closeEndsTheToolWithABoxOpen_data()
{
    QTest::addColumn<QByteArray>("active");  // the tool's window that is active as the box opens
    QTest::addColumn<QString>("focus");      // its name
    QTest::newRow("none: the operator in another program") << QByteArray("none") << "none";
    QTest::newRow("the password dialog") << QByteArray("password") << "Form3";
}

// The tool in a process of its own: a "LOG NOT SAVED" box opens while another
// window of the tool, or none, is active, and nobody answers it. It is the
// main window's, modal to it alone; once there is room again, a close of the
// main window ends the tool with the box still unanswered.
void BoxesLeftOpenTest::closeEndsTheToolWithABoxOpen()
{
    QFETCH(QByteArray, active);
    QFETCH(QString, focus);
    SimulatedGateway gateway;
    tool_process::fillGateway(gateway);
    QVERIFY(gateway.start());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    tool_process::Options options;
    options.realBoxes = true;
    tool_process::ToolProcess tool(home.path(), gateway.port(), options);
    QCOMPARE(tool.nextLine("ready"), QString("ready"));
    QVERIFY(tool.ask("connect", "connected ").startsWith("connected "));
    QCOMPARE(tool.ask("focus " + active, "focus "), "focus " + focus);

    QVERIFY(tool.limitFileSize(512));
    tool.process().write("save\n");
    const QString box = tool.nextLine("box ");
    QVERIFY2(box.startsWith("box LOG NOT SAVED. "), qPrintable(box + " / " + tool.lines().join(" / ")));
    QCOMPARE(tool.ask("owners", "owners"), QString("owners Form1 window"));
    QVERIFY(tool.limitFileSize(RLIM_INFINITY));
    QCOMPARE(tool.ask("close", "close "), QString("close accepted"));
    QVERIFY2(tool.waitForEnd(), "the tool runs on after its main window has closed");
    QCOMPARE(tool.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.process().exitCode(), 0);
}

// Base family, page 1 polled after CONNECT: saves fail (a file-size limit),
// then succeed, then fail again, streak after streak, while the first
// streak's box waits. Nothing new is told while it is open; once it is
// answered, the next streak opens a box again.
void BoxesLeftOpenTest::failedSavesOpenOneBoxWhileItWaits()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    OpenBoxes fixture(QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    MainWindow& w = fixture.start(40, gateway.port(), page::measurements);
    LogBook& log = w.log_book();
    log.log_save_timer().setInterval(0);
    w.cmdConnect_Click();
    // A save of the rows logged since the last one, with room or without.
    auto save = [&log](bool room) {
        const auto saved = log.excel_row();
        QTRY_VERIFY_WITH_TIMEOUT(log.excel_row() > saved, wait_ms);
        std::optional<FileSizeLimit> full;
        if (!room)
            full.emplace(512);
        log.log_save_timer().fire();
        log.finish_log_saves();
        QCOMPARE(log.open_log_save_failed(), !room);
        QVERIFY(posted_events_handled());
    };

    for (int streak = 1; streak <= 3 && !QTest::currentTestFailed(); ++streak) {
        save(false);
        save(true);
    }
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(fixture.messages.size() == 1, qPrintable(told(fixture)));
    QVERIFY2(fixture.messages[0].startsWith("Read Only (3x) Register: LOG NOT SAVED. "), qPrintable(told(fixture)));
    QCOMPARE(WindowFixture::open_boxes().size(), 1);

    WindowFixture::answer_boxes();
    save(false);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(fixture.messages.size(), 2);
    QVERIFY2(fixture.messages[1].startsWith("Read Only (3x) Register: LOG NOT SAVED. "), qPrintable(told(fixture)));
    QCOMPARE(WindowFixture::open_boxes().size(), 1);
}

// Base family: "Pulse Width" written twice, each echo lost, each write left
// for the user-assignable page once it has gone out. Both end at their own
// deadlines, told by one box, which stays open.
void BoxesLeftOpenTest::requestsEndedAlikeOpenOneBox()
{
    SimulatedGateway gateway;
    gateway.addFault(gateway_fault{write_function, 0, 0, true});
    QVERIFY(gateway.start());
    OpenBoxes fixture;
    MainWindow& w = fixture.start(40, gateway.port(), page::parameter_4x);
    gateway_copies_ids(w);  // so that the second write goes out beside the first
    for (int write = 1; write <= 2; ++write) {
        if (write > 1)
            w.show_page(page::parameter_4x);
        send_pulse_width(w);
        QTRY_COMPARE(requests_of(gateway, write_function, 12), write);
        w.show_page(page::user_assignable);
    }
    QTRY_VERIFY_WITH_TIMEOUT(setup_deadlines(w).isEmpty(), wait_ms);
    QVERIFY(nothing_left_to_tell(w));
    QCOMPARE(told(fixture), disconnected_4x);
    QCOMPARE(WindowFixture::open_boxes().size(), 1);
}

QTEST_MAIN(BoxesLeftOpenTest)
#include "test_boxes_left_open.moc"
