// CONNECT and DISCONNECT, the address and port checks, the key filters, the
// request frames, and the mode that each page sets.
#include <QScopeGuard>

#include "link_fixture.h"
#include "network/device_search.h"
#include "meter_link/poller.h"

using namespace link_test;

// Qt Test case: each private slot is one test, and each slot ending in _data fills the rows that
// the slot of the same name without the suffix then runs once per row, reading them back with
// QFETCH.
class ConnectionTest : public QObject {
    Q_OBJECT
private slots:
    void addressCheck_data();
    void addressCheck();
    void emptyHostOnMeasurementPage();
    void connectRefused_data();
    void connectRefused();
    void connectThenDisconnect_data();
    void connectThenDisconnect();
    void connectKeepsHarmonicsAndEnergyPages_data();
    void connectKeepsHarmonicsAndEnergyPages();
    void hostChangeEndsSessionOnMeasurementPageOnly();
    void portChangeReconnectsToNewPort();
    void assignmentReadGivenUpStillStartsPolling_data();
    void assignmentReadGivenUpStillStartsPolling();
    void keyFilters_data();
    void keyFilters();
    void requestFrames_data();
    void requestFrames();
    void pageModes_data();
    void pageModes();
    void pageModesWithUnusableAddress_data();
    void pageModesWithUnusableAddress();
    void searchPageSwitchesToUdpAndBack();
    void mappedDataSurvivesOtherPages();
    void searchRestartOnlyOnSearchPage();
    void assignmentReadStaysOffUnpolledPages_data();
    void assignmentReadStaysOffUnpolledPages();
    void pollStepNeverWraps_data();
    void pollStepNeverWraps();
    void hourTick_data();
    void hourTick();
    void activitySquare();
    void activitySquareIsDrawnInItsColour();
};

namespace {
// Calls back each time a widget is drawn.
class PaintWatch : public QObject {
public:
    // The callback is kept and run on every Paint event that reaches the widget from then on.
    PaintWatch(QWidget& widget, std::function<void()> painted) : painted_(std::move(painted))
    {
        // installEventFilter sends every event for the widget through eventFilter first, so the
        // callback runs before the widget draws itself.
        widget.installEventFilter(this);
    }

protected:
    // Always returns false, so no event is swallowed and the widget still paints; the callback
    // sees the palette as it stands at that paint.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_();
        return false;
    }

private:
    // Runs once per Paint event; in activitySquareIsDrawnInItsColour it captures locals by
    // reference, and those locals live as long as the watcher.
    std::function<void()> painted_;
};
}  // namespace

// Valid rows have exactly four dotted parts, each 0 to 255 and leading zeros allowed. Invalid rows
// cover a wrong part count, an empty part, a part above 255, a letter and a sign.
void ConnectionTest::addressCheck_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("ordinary") << "192.168.1.10" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("all 255") << "255.255.255.255" << true;
    QTest::newRow("leading zeros") << "010.001.000.009" << true;
    QTest::newRow("three parts") << "192.168.1" << false;
    QTest::newRow("five parts") << "192.168.1.10." << false;
    QTest::newRow("empty fourth part") << "192.168.1." << false;
    QTest::newRow("empty first part") << ".1.1.1" << false;
    QTest::newRow("first above 255") << "256.1.1.1" << false;
    QTest::newRow("fourth above 255") << "1.1.1.256" << false;
    QTest::newRow("not a number") << "1.a.1.1" << false;
    QTest::newRow("sign") << "1.+1.1.1" << false;
}

void ConnectionTest::addressCheck()
{
    QFETCH(QString, host);
    QFETCH(bool, valid);
    // The static check on a string and the window's check on txtHost must agree for every row.
    QCOMPARE(MainWindow::is_valid_address(host), valid);
    Bench bench(40);
    bench.w().txtHost->setText(host);
    QCOMPARE(bench.w().ipaddress_value_check(), valid);
    // On the page the bench starts on, the check shows no warning whatever the result; page 1
    // behaves otherwise, as emptyHostOnMeasurementPage shows.
    QVERIFY(bench.w().ipaddress_check_for_3x->isHidden());
}

void ConnectionTest::emptyHostOnMeasurementPage()
{
    Bench bench(40);
    MainWindow& w = bench.w();
    // On page 1 an empty host both fails the check and shows its message, and CONNECT is disabled.
    w.SSTab1->setCurrentPage(1);
    QVERIFY(!w.ipaddress_value_check());
    QVERIFY(w.ipaddress_check_for_3x->isVisible());
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString("Enter IpAddress Before Connect"));
    QVERIFY(!w.cmdConnect->isEnabled());
}

void ConnectionTest::connectRefused_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("status");
    // Host faults report INVALID IPADDRESS and port faults INVALID PORT; the port rows expect 0
    // and 65536 to be refused, leaving 1 to 65535.
    QTest::newRow("empty host on page 3") << 3 << "" << "502" << "INVALID IPADDRESS";
    QTest::newRow("three parts on page 1") << 1 << "127.0.0" << "502" << "INVALID IPADDRESS";
    QTest::newRow("empty port") << 0 << "127.0.0.1" << "" << "INVALID PORT";
    QTest::newRow("port above 65535") << 1 << "127.0.0.1" << "65536" << "INVALID PORT";
    QTest::newRow("port 0") << 4 << "127.0.0.1" << "0" << "INVALID PORT";
}

void ConnectionTest::connectRefused()
{
    QFETCH(int, page);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, status);
    Bench bench(200);
    MainWindow& w = bench.w();
    w.txtHost->setText(host);
    w.txtPort->setText(port);
    w.SSTab1->setCurrentPage(page);
    // Whatever page CONNECT is pressed from, a refused connect lands on page 1 with the status
    // shown.
    w.cmdConnect_Click();
    QCOMPARE(w.SSTab1->currentPage(), 1);
    QVERIFY(w.ipaddress_check_for_3x->isVisible());
    QCOMPARE(w.ipaddress_check_for_3x->text(), status);
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    // A refusal opens no session and starts neither Timer5 nor Timer4, so nothing is sent and
    // nothing can time out later.
    QVERIFY(!w.connection_status);
    QVERIFY(!w.log_book().session_used());
    QVERIFY(!w.Timer5->isEnabled());
    QVERIFY(!w.Timer4->isEnabled());
    // Nothing was connected to.
    QVERIFY(!w.connection_established);
}

void ConnectionTest::connectThenDisconnect_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("mappingRead");
    // mappingRead is the exact first frame expected after CONNECT; codes 40 and 120 expect the
    // same bytes, code 200 different ones.
    QTest::newRow("40 from page 0") << 40 << 0 << QByteArray::fromHex("000000000006010302000014");
    QTest::newRow("200 from page 3") << 200 << 3 << QByteArray::fromHex("0000000000060103251C0014");
    QTest::newRow("120 on page 1") << 120 << 1 << QByteArray::fromHex("000000000006010302000014");
}

void ConnectionTest::connectThenDisconnect()
{
    QFETCH(int, code);
    QFETCH(int, page);
    QFETCH(QByteArray, mappingRead);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(code);
    // From here a timer acts only when the test calls fire() on it, so the steps below run in the
    // order written.
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    w.SSTab1->setCurrentPage(page);

    // CONNECT moves to page 1, sets poll step 1 with a reply pending, arms Timer5 and locks the
    // log file name box.
    w.cmdConnect_Click();
    QCOMPARE(w.SSTab1->currentPage(), 1);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    QVERIFY(w.connection_status && w.poller().polling_enabled() && w.poller().poll_reply_pending());
    QCOMPARE(w.poller().poll_step(), uint8_t(1));
    QVERIFY(w.Timer5->isEnabled());
    QVERIFY(w.excel_address->isReadOnly());
    // Kept so the end can check that DISCONNECT leaves the same log file name.
    const QString logName = w.excel_address->text();
    QVERIFY(!logName.isEmpty());
    // Firing Timer5 sends the first read; numbered stamps the expected frame with the transaction
    // id the window last put in flight, so only the id varies from run to run.
    w.Timer5->fire();
    QTRY_COMPARE(server.received(),
                 ScriptedRawServer::numbered({mappingRead}, w.request_link().requests_in_flight().last_transaction()));

    // The second click is DISCONNECT: polling stops, step 0, Timer1, Timer4 and data_recieve
    // cleared, yet Timer5 is armed again.
    w.cmdConnect_Click();
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    QVERIFY(!w.connection_status && !w.poller().polling_enabled() && !w.poller().poll_reply_pending());
    QCOMPARE(w.poller().poll_step(), uint8_t(0));
    QVERIFY(!w.Timer1->isEnabled());
    QVERIFY(!w.Timer4->isEnabled());  // nothing can time out after the end rows
    QVERIFY(!w.data_recieve);
    QVERIFY(w.Timer5->isEnabled());
    QCOMPARE(w.excel_address->text(), logName);
    // A single connection over the whole test shows CONNECT and DISCONNECT opened no extra link.
    QCOMPARE(server.connectionCount(), 1);
}

void ConnectionTest::connectKeepsHarmonicsAndEnergyPages_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("harmonics") << 4;
    QTest::newRow("energy") << 5;
}

void ConnectionTest::connectKeepsHarmonicsAndEnergyPages()
{
    QFETCH(int, page);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(220);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    w.SSTab1->setCurrentPage(page);
    w.cmdConnect_Click();
    // Unlike pages 0 and 3, connecting or disconnecting from page 4 or 5 leaves that page shown.
    QCOMPARE(w.SSTab1->currentPage(), page);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    w.cmdConnect_Click();
    QCOMPARE(w.SSTab1->currentPage(), page);
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
}

void ConnectionTest::hostChangeEndsSessionOnMeasurementPageOnly()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(200);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    // Step one: on page 4 a host edit drops the link but keeps the session, so the button still
    // reads DISCONNECT.
    w.SSTab1->setCurrentPage(4);
    w.cmdConnect_Click();
    QVERIFY(w.connection_established);
    QTest::keyClick(w.txtHost, Qt::Key_1);
    QCOMPARE(w.txtHost->text(), QString("127.0.0.11"));
    QVERIFY(!w.connection_established);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));

    // Step two: the host is set back so CONNECT on page 1 reaches the server again.
    bench.pointAt(server.port());
    w.SSTab1->setCurrentPage(1);
    w.cmdConnect_Click();
    QVERIFY(w.connection_established);
    QTest::keyClick(w.txtHost, Qt::Key_1);
    // On page 1 the same edit ends the whole session: button back to CONNECT, polling off, and the
    // log marked for closing with its session marker at 0.
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    QVERIFY(!w.connection_status && !w.poller().polling_enabled());
    QVERIFY(!w.connection_established);
    QVERIFY(w.log_book().close_log_pending());
    QCOMPARE(w.log_book().log_session_marker(), uint8_t(0));
}

void ConnectionTest::portChangeReconnectsToNewPort()
{
    ScriptedRawServer first;
    ScriptedRawServer second;
    QVERIFY(first.listen() && second.listen());
    Bench bench(40);
    MainWindow& w = bench.w();
    // Timers run on their own here: showing page 1 with a usable address is enough to connect,
    // with no click, and QTRY waits for it.
    bench.pointAt(first.port());
    w.SSTab1->setCurrentPage(1);
    QTRY_COMPARE(first.connectionCount(), 1);
    // Changing the port drops the link at once.
    w.txtPort->setText(QString::number(second.port()));
    QVERIFY(!w.connection_established);
    w.ensure_tcp_link();
    QTRY_COMPARE(second.connectionCount(), 1);
    // ensure_tcp_link opens the new link to the new port only; first still counts one connection,
    // so the old port was not dialled again.
    QCOMPARE(first.connectionCount(), 1);
}

// After CONNECT polling waits for the assignment read alone: whatever gives
// that read up unanswered must start polling, or nothing is sent again while
// the button reads "DISCONNECT".
void ConnectionTest::assignmentReadGivenUpStillStartsPolling_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("portBox");
    QTest::addColumn<int>("key");
    const struct {
        const char* name;
        bool portBox;
        int key;
    } edits[] = {
        {"letter typed in the port box", true, Qt::Key_A},
        {"port box edited", true, Qt::Key_Backspace},
        {"letter typed in the host box", false, Qt::Key_A},
    };
    // Six rows: each data kind crossed with each of the three edits.
    for (bool mapped : {false, true})
        for (const auto& edit : edits)
            QTest::newRow(qPrintable(QString("%1, %2").arg(mapped ? "mapped data" : "normal data", edit.name)))
                << mapped << edit.portBox << edit.key;
}

void ConnectionTest::assignmentReadGivenUpStillStartsPolling()
{
    QFETCH(bool, mapped);
    QFETCH(bool, portBox);
    QFETCH(int, key);
    ScriptedGateway gateway;
    // The gateway takes the assignment read and never answers it.
    gateway.fault(3, 512, ScriptedRawServer::Action::silent());
    Bench bench(40);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(gateway.server.port());
    w.SSTab1->setCurrentPage(1);
    if (mapped) {
        w.mapped_data->setValue(true);
        w.mapped_data_Click();
    }
    w.cmdConnect_Click();
    // The read goes out; the next tick finds it unanswered and stops the timer.
    w.Timer5->fire();
    QTRY_COMPARE(gateway.reads(3).size(), 1);
    w.Timer5->fire();
    // Two ticks in, polling has stalled: Timer5 and Timer1 are off and data_recieve is still set,
    // waiting on the read.
    QVERIFY(!w.Timer5->isEnabled() && !w.Timer1->isEnabled() && w.data_recieve);

    // A letter is refused by the key filter yet still counts as an edit of the box; Backspace
    // really shortens the port.
    QTest::keyClick(portBox ? static_cast<QWidget*>(w.txtPort) : w.txtHost, Qt::Key(key));
    // The edit gives the read up: data_recieve clears and Timer1 starts, so polling goes on while
    // the button still reads DISCONNECT.
    QVERIFY(!w.data_recieve);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    QVERIFY(w.Timer1->isEnabled());
    // The old port was edited: polling goes on at the gateway's again.
    bench.pointAt(gateway.server.port());
    QVERIFY(bench.tick());
    // The first poll read after that: with mapped data 40 registers from 0x0200, otherwise block 1
    // of the code-40 schedule with its own start and count.
    const poll_block& first = *measurement_schedule(40)->block_at(1);
    const QPair<int, int> expected{mapped ? 0x0200 : int(first.start_offset), mapped ? 40 : int(first.register_count)};
    QCOMPARE(gateway.reads(4), (QList<QPair<int, int>>{expected}));
    // Timer4 is not running after this tick.
    QVERIFY(!w.Timer4->isEnabled());
}

void ConnectionTest::keyFilters_data()
{
    QTest::addColumn<bool>("portBox");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("passes");
    // Host box passes digits and points, port box digits only, and Enter passes in neither box.
    QTest::newRow("host digit") << false << int(Qt::Key_7) << true;
    QTest::newRow("host point") << false << int(Qt::Key_Period) << true;
    QTest::newRow("host letter") << false << int(Qt::Key_A) << false;
    QTest::newRow("host blank") << false << int(Qt::Key_Space) << false;
    QTest::newRow("port digit") << true << int(Qt::Key_0) << true;
    QTest::newRow("port point") << true << int(Qt::Key_Period) << false;
    QTest::newRow("port minus") << true << int(Qt::Key_Minus) << false;
    QTest::newRow("host Enter") << false << int(Qt::Key_Return) << false;
    QTest::newRow("port Enter") << true << int(Qt::Key_Enter) << false;
}

void ConnectionTest::keyFilters()
{
    QFETCH(bool, portBox);
    QFETCH(int, key);
    QFETCH(bool, passes);
    Bench bench(40);
    MainWindow& w = bench.w();
    w.SSTab1->setCurrentPage(1);
    TextBox* box = portBox ? w.txtPort : w.txtHost;
    const QString before = box->text();
    QTest::keyClick(box, Qt::Key(key));
    // Passing is judged by a change of text, so each key must be one that would change the box if
    // let through.
    QCOMPARE(box->text() != before, passes);
    // Every refused key, and only those, leaves the numeric-only message in the transaction label.
    QCOMPARE(w.transaction->text() == "enter value in numeric only (0 to 9)", !passes);
}

void ConnectionTest::requestFrames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("holding");
    QTest::addColumn<bool>("mapping");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("input registers") << 40 << false << false << 0x1234 << 2
                                     << QByteArray::fromHex("000000000006010412340002");
    QTest::newRow("holding registers") << 40 << true << false << 0x1234 << 2
                                       << QByteArray::fromHex("000000000006010312340002");
    // The spaces in this hex string are skipped by fromHex. Start 6356 and count 200 fit int16_t
    // and uint8_t, so the casts in requestFrames keep them.
    QTest::newRow("count above 125") << 100 << false << false << 6356 << 200
                                     << QByteArray::fromHex("0000000000060104 18D4 00C8");
    QTest::newRow("mapping read, 40") << 40 << false << true << 0x1234 << 2
                                      << QByteArray::fromHex("000000000006010302000014");
    // For mapping reads start and count are ignored; the frame depends on the code, with codes 40
    // and 0 sharing one.
    QTest::newRow("mapping read, 220") << 220 << true << true << 0 << 0
                                       << QByteArray::fromHex("0000000000060103251C0014");
    QTest::newRow("mapping read, no meter") << 0 << false << true << 0 << 0
                                            << QByteArray::fromHex("000000000006010302000014");
}

void ConnectionTest::requestFrames()
{
    QFETCH(int, code);
    QFETCH(bool, holding);
    QFETCH(bool, mapping);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QByteArray, frame);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(code);
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    // Two alike requests: each carries its own transaction id, the next one
    // counting up, and every other byte as built. The gateway's way with ids
    // not known yet, the second waits its turn until the first is given up.
    for (int request = 0; request < 2; ++request) {
        w.holding_request = holding;
        w.poller().set_mapping_request(mapping);
        // Each call sends one request with the flags set just before it.
        w.send_query(int16_t(start), uint8_t(count));
    }
    // Timer4 runs as soon as a request is in flight.
    QVERIFY(w.Timer4->isEnabled());
    QVERIFY(!w.request_link().link_down());
    QCOMPARE(w.request_link().requests_in_flight().size(), 2);
    // Only one frame reaches the server until give_up on the first transaction lets the second go.
    QTRY_COMPARE(server.received().size(), frame.size());
    w.request_link().give_up(w.request_link().requests_in_flight().records().front().transaction);
    QTRY_COMPARE(server.received().size(), 2 * frame.size());
    // The first id comes from the first frame received; numbered expects the second frame to carry
    // the next id.
    const quint16 first = ScriptedRawServer::transactionOf(server.received());
    QVERIFY(first != 0);
    QCOMPARE(server.received(), ScriptedRawServer::numbered({frame, frame}, first));
    if (mapping)
        QCOMPARE(w.request_link().requests_in_flight().records().back().value_words, int16_t(20));
}

void ConnectionTest::pageModes_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<bool>>("kinds");  // normal data, harmonics, long energy
    QTest::addColumn<bool>("timer1");
    QTest::addColumn<bool>("searchMode");
    QTest::addColumn<bool>("holding");
    QTest::addColumn<int>("pollStep");
    QTest::addColumn<bool>("timer4");
    QTest::addColumn<bool>("timer2");
    QTest::addColumn<bool>("logOpen");
    QTest::addColumn<int>("protocol");
    // Before each mode: every kind set, Timer1, Timer2 and Timer4 running,
    // search mode and holding request set, poll step 7, a logged session.
    QTest::newRow("0, 4x parameter") << 0 << QList<bool>{true, false, false} << false << false << true << 0 << false
                                     << false << false << int(SockMain::Tcp);
    QTest::newRow("1, measurements") << 1 << QList<bool>{true, false, false} << true << false << false << 1 << false
                                     << true << true << int(SockMain::Tcp);
    QTest::newRow("2, search") << 2 << QList<bool>{true, false, false} << false << true << false << 0 << false
                               << false << false << int(SockMain::Udp);
    QTest::newRow("3, user-assignable") << 3 << QList<bool>{true, true, true} << false << true << true << 7 << true
                                        << true << false << int(SockMain::Tcp);
    QTest::newRow("4, harmonics") << 4 << QList<bool>{false, true, false} << true << false << false << 1 << false
                                  << true << true << int(SockMain::Tcp);
    QTest::newRow("5, energy") << 5 << QList<bool>{false, false, true} << true << false << false << 1 << false << true
                               << true << int(SockMain::Tcp);
}

void ConnectionTest::pageModes()
{
    QFETCH(int, page);
    QFETCH(QList<bool>, kinds);
    QFETCH(bool, timer1);
    QFETCH(bool, searchMode);
    QFETCH(bool, holding);
    QFETCH(int, pollStep);
    QFETCH(bool, timer4);
    QFETCH(bool, timer2);
    QFETCH(bool, logOpen);
    QFETCH(int, protocol);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(200);
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    // CONNECT lands on page 1 from page 0 as from page 1, so row 1 reaches its page already shown
    // and the others reach theirs by a real page change.
    w.SSTab1->setCurrentPage(page == 1 ? 0 : 1);
    w.cmdConnect_Click();

    // Every flag a mode touches is set first, so each row shows what its page clears and what it
    // keeps.
    w.poller().set_kinds(true, true, true);
    w.Timer1->setEnabled(true);
    w.Timer2->setEnabled(true);
    w.Timer4->setEnabled(true);
    w.device_search().enter();
    w.holding_request = true;
    w.poller().set_poll_step(7);
    if (w.SSTab1->currentPage() == page)
        w.SSTab1_Click(0);  // a direct call re-runs the mode of the page shown
    else
        w.SSTab1->setCurrentPage(page);
    QCOMPARE(w.SSTab1->currentPage(), page);

    QCOMPARE((QList<bool>{w.poller().poll_normal_data(), w.poller().poll_harmonics(), w.poller().poll_long_energy()}), kinds);
    QCOMPARE(w.Timer1->isEnabled(), timer1);
    QCOMPARE(w.device_search().search_mode(), searchMode);
    QCOMPARE(w.holding_request, holding);
    QCOMPARE(int(w.poller().poll_step()), pollStep);
    QCOMPARE(w.Timer4->isEnabled(), timer4);
    QCOMPARE(w.Timer2->isEnabled(), timer2);
    QCOMPARE(w.log_book().log_session_open(), logOpen);
    QCOMPARE(w.sockMain->protocol(), protocol);
    // On every page the change ends the session the CONNECT click started.
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    QVERIFY(!w.connection_status);
    // The data kind buttons show on page 1 only; the log name is read-only on pages 1, 4 and 5.
    QCOMPARE(w.normal_data->isVisible(), page == 1);
    QCOMPARE(w.mapped_data->isVisible(), page == 1);
    QCOMPARE(w.excel_address->isReadOnly(), page == 1 || page >= 4);
}

void ConnectionTest::pageModesWithUnusableAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::newRow("empty host") << "" << "502";
    QTest::newRow("host of three parts") << "10.0.0" << "502";
    QTest::newRow("host with a letter") << "10.0.0.a" << "502";
    QTest::newRow("empty port") << "127.0.0.1" << "";
    QTest::newRow("port too big") << "127.0.0.1" << "99999";
}

void ConnectionTest::pageModesWithUnusableAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    Bench bench(200);
    MainWindow& w = bench.w();
    w.txtHost->setText(host);
    w.txtPort->setText(port);
    // Page 1 is visited twice, from the start and after page 0, and no visit may open a connection
    // with an unusable host or port.
    for (int page : {1, 3, 4, 5, 0, 1}) {
        w.SSTab1->setCurrentPage(page);
        QVERIFY2(!w.connection_established, qPrintable(QString::number(page)));
    }
    w.send_query(0, 2);  // fails at once and is handled as on page 1
    QVERIFY(w.request_link().link_down());
    QVERIFY(!w.connection_established);
}

void ConnectionTest::searchPageSwitchesToUdpAndBack()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    Bench bench(40);
    MainWindow& w = bench.w();
    bench.pointAt(server.port());
    // Page 2 switches the socket to UDP and clears the host, so nothing is connected.
    w.SSTab1->setCurrentPage(2);
    QCOMPARE(w.sockMain->protocol(), int(SockMain::Udp));
    QVERIFY(w.txtHost->text().isEmpty());
    QVERIFY(!w.connection_established);

    // Back on page 0 the socket is TCP again and the prompt asks for an address before reading or
    // writing.
    w.SSTab1->setCurrentPage(0);
    QCOMPARE(w.sockMain->protocol(), int(SockMain::Tcp));
    QCOMPARE(w.transaction->text(), QString("Enter IpAddress Before 'READ/WRITE' 4x Register"));
    w.txtHost->setText("127.0.0.1");
    w.holding_request = true;
    // With a host set again, the holding-register query goes out over TCP as the exact frame
    // expected.
    w.send_query(70, 2);
    QTRY_COMPARE(server.received(), ScriptedRawServer::numbered({QByteArray::fromHex("000000000006010300460002")},
                                                                w.request_link().requests_in_flight().last_transaction()));
}

void ConnectionTest::mappedDataSurvivesOtherPages()
{
    Bench bench(200);
    MainWindow& w = bench.w();
    w.txtHost->setText("127.0.0.1");
    w.SSTab1->setCurrentPage(1);
    // Choosing mapped data leaves a mapping reply pending and normal data off.
    w.mapped_data->setValue(true);
    QVERIFY(w.poller().mapping_reply_pending() && !w.poller().poll_normal_data());
    for (int page : {4, 1, 5, 1}) {
        // Pages 4 and 5 switch their own kinds on; each return to page 1 must bring back the
        // mapped choice with no kind polled.
        w.SSTab1->setCurrentPage(page);
        if (page == 1) {
            QVERIFY(!w.poller().poll_harmonics() && !w.poller().poll_long_energy() && !w.poller().poll_normal_data());
            QVERIFY(w.poller().mapping_reply_pending());
        }
    }
    // Choosing normal data turns normal polling on and drops the pending mapping reply.
    w.normal_data->setValue(true);
    QVERIFY(w.poller().poll_normal_data() && !w.poller().mapping_reply_pending());
}

void ConnectionTest::searchRestartOnlyOnSearchPage()
{
    Bench bench(40);
    MainWindow& w = bench.w();
    w.txtHost->setText("127.0.0.1");
    w.Timer2->setInterval(150);
    w.Timer2->setEnabled(true);
    // Off the search page a Timer2 tick stops Timer2 and starts no search: search mode stays off
    // and the socket stays TCP.
    w.Timer2->fire();
    QVERIFY(!w.Timer2->isEnabled());
    QVERIFY(!w.device_search().search_mode());
    QCOMPARE(w.sockMain->protocol(), int(SockMain::Tcp));
}

void ConnectionTest::assignmentReadStaysOffUnpolledPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("start");  // of the page's own holding-register read
    QTest::addColumn<int>("count");
    // start and count are the page's own read; the search row reads the network block once a found
    // device is picked.
    QTest::newRow("4x parameter") << 0 << 70 << 2;
    QTest::newRow("search, network block of the picked device") << 2 << 80 << 16;
    QTest::newRow("user-assignable") << 3 << 70 << 2;
}

void ConnectionTest::assignmentReadStaysOffUnpolledPages()
{
    QFETCH(int, page);
    QFETCH(int, start);
    QFETCH(int, count);
    ScriptedGateway gateway;
    Bench bench(40);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(gateway.server.port());
    w.SSTab1->setCurrentPage(1);
    w.cmdConnect_Click();
    // Connect then disconnect on page 1, leaving Timer5 armed before the page changes.
    w.cmdConnect_Click();  // DISCONNECT arms Timer5 again
    QVERIFY(w.Timer5->isEnabled());
    w.SSTab1->setCurrentPage(page);

    // A Timer5 tick on a page that is not polled sends no assignment read and sets no mapping
    // request.
    w.Timer5->fire();
    QVERIFY(!w.poller().mapping_request());
    QVERIFY(!w.request_link().request_outstanding());

    // The page's own read goes out as asked, not as the assignment read.
    if (page == 2) {
        w.device_search().leave();  // as the pick of a found device leaves it
        // Page 2 cleared the host, so it is pointed at the gateway again.
        bench.pointAt(gateway.server.port());
    }
    w.holding_request = true;
    w.send_query(int16_t(start), uint8_t(count));
    QTRY_VERIFY(!gateway.reads(3).isEmpty());
    // The read goes out with the page's start and count, and Timer5 stays off afterwards.
    QCOMPARE(gateway.reads(3), (QList<QPair<int, int>>{{start, count}}));
    QVERIFY(!w.Timer5->isEnabled());
}

void ConnectionTest::pollStepNeverWraps_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::newRow("mapped data: a lost read moves no step") << true;
    QTest::newRow("normal data: lost blocks are skipped, cycle after cycle") << false;
}

void ConnectionTest::pollStepNeverWraps()
{
    QFETCH(bool, mapped);
    ScriptedRawServer silent;  // takes every request and answers none
    QVERIFY(silent.listen());
    Bench bench(40);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(silent.port());
    w.SSTab1->setCurrentPage(1);
    if (mapped) {
        w.mapped_data->setValue(true);
        w.mapped_data_Click();
    }
    w.cmdConnect_Click();
    w.log_book().set_logging_off(true);
    const polling_schedule& schedule = *measurement_schedule(40);

    // Each read waits in vain until its watchdog ends it.
    QList<int> steps;
    // 300 Timer1 ticks against a server that never answers; each read sent is ended by firing its
    // Timer4 watchdog by hand.
    for (int i = 0; i < 300; ++i) {
        const int step = w.poller().poll_step();
        w.Timer1->fire();
        // Only the end step sends nothing, leaving data_recieve clear, and it moves the step back
        // to 1.
        if (!w.data_recieve) {  // the end step sends nothing
            QCOMPARE(step, schedule.end_step());
            QCOMPARE(w.poller().poll_step(), uint8_t(1));
            continue;
        }
        steps.append(step);
        QVERIFY(w.Timer4->isEnabled());
        w.Timer4->fire();
        QVERIFY(!w.data_recieve);
        // With mapped data one read makes the whole cycle, so a lost read returns to step 1; with
        // normal data the lost block is skipped and the step moves on by one.
        if (mapped)
            QCOMPARE(w.poller().poll_step(), uint8_t(1));
        else
            QCOMPARE(int(w.poller().poll_step()), step + 1);
    }
    if (!mapped) {
        // Every block was sent in turn, the cycle starting again and again.
        for (int i = 0; i < steps.size(); ++i)
            QCOMPARE(steps[i], 1 + i % (schedule.end_step() - 1));
        // More than three whole cycles were covered.
        QVERIFY(steps.size() > 3 * schedule.end_step());
        // A step past the end step is step 1 again.
        w.poller().set_poll_step(200);
        w.Timer1->fire();
        QVERIFY(w.data_recieve);
        QCOMPARE(w.poller().poll_step(), uint8_t(1));
        QCOMPARE(w.starting_address, int16_t(0));
    }
}

void ConnectionTest::hourTick_data()
{
    QTest::addColumn<bool>("lastParameterNext");
    QTest::addColumn<bool>("session");
    QTest::addColumn<bool>("logOpen");
    // A new file is made only when the next parameter is "No. Of Interrupts" and a log is open.
    QTest::newRow("\"No. Of Interrupts\" next: a new file now") << true << true << true;
    QTest::newRow("\"No. Of Interrupts\" next, no log open: no new file") << true << true << false;
    QTest::newRow("within a session: the file changes at the cycle's end") << false << true << true;
    QTest::newRow("no session: the log is closed") << false << false << true;
}

void ConnectionTest::hourTick()
{
    QFETCH(bool, lastParameterNext);
    QFETCH(bool, session);
    QFETCH(bool, logOpen);
    // A relative Location saves into the log folder, never the working folder.
    QTemporaryDir workingFolder;
    const QString savedWorkingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(workingFolder.path()));
    const auto restoreWorkingFolder = qScopeGuard([&] { QDir::setCurrent(savedWorkingFolder); });
    Bench bench(40);
    MainWindow& w = bench.w();
    w.SSTab1->setCurrentPage(1);
    if (logOpen)
        w.log_book().create_excel_log();
    const bool newFile = lastParameterNext && logOpen;
    const catalogue_entry* last = nullptr;
    // The loop keeps the last entry with that name, and the test needs at least one.
    for (const catalogue_entry& entry : family_base_catalogue().entries())
        if (entry.list_name == "No. Of Interrupts")
            last = &entry;
    QVERIFY(last);
    // The next parameter is that entry's cell, or row 1 column 2 for an ordinary one.
    w.value_row = uint8_t(lastParameterNext ? last->entry_row : 1);
    w.value_column = uint8_t(lastParameterNext ? last->entry_column : 2);
    w.connection_status = session;
    w.excel_address->setText("before");
    w.log_book().set_create_log_pending(false);
    // 100 ticks of 36000 ms make 3,600,000 ms, one hour.
    w.Timer2->setInterval(36000);
    w.Timer2->setEnabled(true);

    // 99 ticks leave the hour short and the file name untouched.
    for (int tick = 1; tick < 100; ++tick)
        w.Timer2->fire();
    QVERIFY(!w.log_book().hour_elapsed());
    QCOMPARE(w.excel_address->text(), QString("before"));
    // The 100th tick ends the hour and sets the tick count back to 0.
    w.Timer2->fire();
    QCOMPARE(w.log_book().hour_ticks(), uint8_t(0));
    // Hour and Timer2 carry on only within a session; the name change, rollover guard and Timer3
    // follow newFile; without a session a new log is marked pending.
    QCOMPARE(w.log_book().hour_elapsed(), session);
    QCOMPARE(w.excel_address->text() != "before", newFile);
    QCOMPARE(w.log_book().rollover_guard(), newFile);
    QCOMPARE(w.Timer3->isEnabled(), newFile);
    QCOMPARE(w.Timer2->isEnabled(), session);
    QCOMPARE(w.log_book().log_workbook_open(), session && logOpen);
    QCOMPARE(w.log_book().create_log_pending(), !session);
    // Once pending saves finish, the working folder must still be empty.
    w.log_book().finish_log_saves();
    QVERIFY(QDir(workingFolder.path()).isEmpty());
}

void ConnectionTest::activitySquare()
{
    Bench bench(40);
    MainWindow& w = bench.w();
    auto colour = [&] { return w.Label3->palette().color(QPalette::Window); };
    const QColor orange(255, 128, 0);
    // Label3's window colour starts white.
    QCOMPARE(colour(), QColor(Qt::white));
    // The end step sends nothing: it blinks and starts the cycle again.
    for (const QColor& expected : {orange, QColor(Qt::white), orange}) {
        // Each pass through the end step with data_recieve set flips the square between orange and
        // white, returns to step 1, clears data_recieve and leaves a reply pending.
        w.poller().set_poll_step(uint8_t(schedule_A().end_step()));
        w.data_recieve = true;
        w.poller().auto_polling();
        QCOMPARE(colour(), expected);
        QCOMPARE(w.poller().poll_step(), uint8_t(1));
        QVERIFY(!w.data_recieve);
        QVERIFY(w.poller().poll_reply_pending());
    }
    // While sends fail the square turns white and stays so.
    w.request_link().link_lost();
    for (int i = 0; i < 2; ++i) {
        w.poller().set_poll_step(uint8_t(schedule_A().end_step()));
        w.poller().auto_polling();
        QCOMPARE(colour(), QColor(Qt::white));
    }
    // A step past the end is step 1 again.
    w.poller().set_poll_step(200);
    // Set to 0x28 so the drop to 0 shows the step-1 block was taken after step 200.
    w.starting_address = 0x28;
    w.poller().auto_polling();
    QCOMPARE(w.starting_address, int16_t(0));
}

// At each blink the square is drawn again, in its new colour.
void ConnectionTest::activitySquareIsDrawnInItsColour()
{
    Bench bench(40);
    MainWindow& w = bench.w();
    // The window must be shown and exposed for paint events to reach Label3.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<QColor> drawn;
    // Each paint of Label3 records the colour it is drawn with.
    PaintWatch watch(*w.Label3, [&] { drawn << w.Label3->palette().color(QPalette::Window); });
    for (const QColor& expected : {QColor(255, 128, 0), QColor(Qt::white), QColor(255, 128, 0)}) {
        w.repaint();  // nothing of the square is left to draw
        // Cleared after the repaint so only paints that follow the blink are counted.
        drawn.clear();
        w.poller().set_poll_step(uint8_t(schedule_A().end_step()));
        w.data_recieve = true;
        w.poller().auto_polling();
        // Paints come through the event loop, so QTRY waits; the last paint must carry the new
        // colour.
        QTRY_VERIFY(!drawn.isEmpty());
        QCOMPARE(drawn.last(), expected);
    }
}

// Builds main: it makes the application and runs every test slot; the moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ConnectionTest)
#include "test_connection.moc"
