// A gateway whose answers announce more bytes than they hold: such an answer
// reaches into the frame after it, and is never taken, on a polled page or on
// the 4x page. The link is opened afresh after it, as after any malformed reply.
#include "link_fixture.h"

#include "excel_log/saved_workbook.h"
#include "setup/parameter_4x_page.h"

using namespace link_test;

namespace {

// The value of every answer that announces more than it holds: seen anywhere,
// such an answer was taken.
constexpr float marker = -4321.5f;

// `frame` with its length field raised by `extra`.
QByteArray announcing_more(QByteArray frame, int extra)
{
    qToBigEndian<quint16>(quint16(qFromBigEndian<quint16>(frame.constData() + 4) + extra), frame.data() + 4);
    return frame;
}

int function_of(const QByteArray& request) { return quint8(request[7]); }
int start_of(const QByteArray& request) { return qFromBigEndian<quint16>(request.constData() + 8); }
int count_of(const QByteArray& request) { return qFromBigEndian<quint16>(request.constData() + 10); }

// The answer to a read of function 3 or 4 with `value` in every register pair,
// carrying the request's own id.
QByteArray answer_holding(const QByteArray& request, const std::function<float(int offset)>& value)
{
    QList<quint16> registers;
    for (int offset = start_of(request); offset < start_of(request) + count_of(request); offset += 2)
        registers += ScriptedRawServer::floatRegisters(value(offset));
    return ScriptedRawServer::registersReply(quint8(function_of(request)), registers,
                                             ScriptedRawServer::transactionOf(request));
}

// The reconnect pause of a window's socket.
IntervalTimer* reconnect_pause(const MainWindow& w)
{
    return w.sockMain->findChild<IntervalTimer*>(QStringLiteral("reconnect_pause"));
}

bool pausing(const MainWindow& w) { return reconnect_pause(w) && reconnect_pause(w)->isEnabled(); }

const QDateTime start_time(QDate(2026, 12, 13), QTime(14, 5, 9));

}  // namespace

class OverlongFramesTest : public QObject {
    Q_OBJECT
private slots:
    void readOnTheParameterPageTakesNoOverlongAnswer_data();
    void readOnTheParameterPageTakesNoOverlongAnswer();
    void pollingTakesNoOverlongAnswer();
};

void OverlongFramesTest::readOnTheParameterPageTakesNoOverlongAnswer_data()
{
    QTest::addColumn<int>("extra");
    for (int extra = 1; extra <= 5; ++extra)
        QTest::addRow("%d too many", extra) << extra;
}

// Code 40, "Pulse Width": the READ's answer announces `extra` bytes more than
// it holds, and its true answer follows in the same segment. The READ ends as
// at a malformed reply; the WRITE after it goes out on a link opened afresh
// and is confirmed.
void OverlongFramesTest::readOnTheParameterPageTakesNoOverlongAnswer()
{
    QFETCH(int, extra);
    int reads = 0;
    QList<int> closed;  // the connections the tool closed
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);  // every frame goes out as built, with the request's id
    server.setResponder([&](const QByteArray& request) {
        if (function_of(request) == 16)
            return ScriptedRawServer::frame(16, request.mid(8, 4), ScriptedRawServer::transactionOf(request));
        const QByteArray answer = answer_holding(request, [](int) { return 12.5f; });
        if (++reads > 1)
            return answer;
        return announcing_more(answer_holding(request, [](int) { return marker; }), extra) + answer;
    });
    QObject::connect(&server, &ScriptedRawServer::clientDisconnected, &server,
                     [&](int connection) { closed.append(connection); });
    Bench bench(40, start_time);
    bench.pointAt(server.port());
    MainWindow& w = bench.w();
    w.show_page(page::parameter_4x);
    w.Combo1->setListIndex(5);  // "Pulse Width", register 12

    w.parameter_4x().SEND_Click();
    // The page's watchdog runs until the READ ends.
    QVERIFY(w.Timer4->isEnabled());
    QTRY_VERIFY(!w.Timer4->isEnabled());
    QVERIFY2(w.enter_4x_value->text().isEmpty(), qPrintable(w.enter_4x_value->text()));
    QVERIFY2(w.transaction->text() != "Successful transaction", qPrintable(w.transaction->text()));
    QCOMPARE(bench.boxes, (QList<shown_message>{{"DEVICE DISCONNECTED", "Read/Write (4x) Registers"}}));
    QTRY_VERIFY(closed.contains(0));  // the READ's link

    // The page was set up afresh after the box: the parameter is picked again.
    w.Combo1->setListIndex(5);
    w.write_select->setValue(true);
    w.enter_4x_value->setText("42.5");
    w.parameter_4x().SEND_Click();
    QTRY_VERIFY(pausing(w) || w.transaction->text() == "Successful transaction");
    if (pausing(w)) {
        bench.now = bench.now.addMSecs(SockMain::reconnect_pause_ms);
        reconnect_pause(w)->fire();
    }
    QTRY_COMPARE(w.transaction->text(), QString("Successful transaction"));
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(function_of(server.requests().last().bytes), 16);
    QCOMPARE(start_of(server.requests().last().bytes), 12);
    QCOMPARE(bench.boxes.size(), 1);
}

// Page 1 of code 40 polled through a gateway that answers every third read
// with values of its own, announcing 1 to 5 bytes more than the answer holds,
// the true answer right behind it in the same segment. No cell and no log row
// ever holds such a value: each such read ends as at a malformed reply (its
// values logged as lost, the link opened afresh after the pause), and polling
// goes on with the true values. The tool's clock moves only as the test moves it.
void OverlongFramesTest::pollingTakesNoOverlongAnswer()
{
    bool faulty = true;
    int reads = 0;
    QList<QByteArray> overlong;  // the requests answered so
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.setCopiesTransaction(false);  // every frame goes out as built, with the request's id
    const auto value = [](int offset) { return value_for(offset, 1); };
    server.setResponder([&](const QByteArray& request) {
        if (function_of(request) == 3)  // the assignment read: nothing assigned
            return answer_holding(request, [](int) { return 0.0f; });
        const QByteArray answer = answer_holding(request, value);
        if (!faulty || ++reads % 3 != 0)
            return answer;
        overlong.append(request);
        const int extra = int(overlong.size() - 1) % 5 + 1;
        return announcing_more(answer_holding(request, [](int) { return marker; }), extra) + answer;
    });

    Bench bench(40, start_time);
    bench.pointAt(server.port());
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    const polling_schedule& schedule = *measurement_schedule(40);
    const QString markerText = float_text(marker);
    QSet<QPair<int, int>> markerCells;
    const auto look_at_cells = [&] {
        for (int row = 1; row <= w.ListView1->itemCount(); ++row)
            for (int column = 0; column < w.ListView1->columnCount(); ++column)
                if (w.ListView1->text(row, column) == markerText)
                    markerCells.insert({row, column});
    };
    // A poll tick 150 ms after the last one; its request is answered, ends,
    // or waits for the link to be opened again.
    const auto tick = [&] {
        bench.now = bench.now.addMSecs(150);
        if (pausing(w))
            reconnect_pause(w)->fire();
        if (!w.data_recieve) {
            w.Timer1->fire();
            w.Timer1->setInterval(0);
        }
        const bool done = QTest::qWaitFor([&] { return !w.data_recieve || pausing(w); }, reply_wait_ms);
        look_at_cells();
        return done;
    };

    w.cmdConnect_Click();
    w.Timer5->fire();
    QTRY_VERIFY(w.Timer1->isEnabled());
    const QString logPath = w.excel_address->text();
    for (int ticks = 0; ticks < 1000 && overlong.size() < 15; ++ticks)
        QVERIFY(tick());
    QCOMPARE(overlong.size(), 15);

    // Back to true answers only; the pause after the last overlong answer runs out.
    faulty = false;
    for (int ticks = 0; ticks < 10 && (w.data_recieve || pausing(w)); ++ticks)
        QVERIFY(tick());
    QVERIFY(!w.data_recieve);
    // Each overlong answer cost its link: the next one was opened afresh.
    const int connections = server.connectionCount();
    QCOMPARE(connections, int(overlong.size()) + 1);
    // A whole cycle shows every value, on the one link.
    for (int ticks = 0; ticks < 2 * schedule.end_step(); ++ticks)
        QVERIFY(tick());
    QCOMPARE(server.connectionCount(), connections);
    for (int step = 1; step < schedule.end_step(); ++step) {
        const poll_block* block = schedule.block_at(step);
        for (int k = 0; k < block->register_count / 2; ++k)
            QCOMPARE(w.ListView1->text(block->first_row + k, block->value_column),
                     float_text(value_for(block->start_offset + 2 * k, 1)));
    }

    // The log: no row holds a value of an overlong answer; each of their
    // values is logged as lost, once.
    w.cmdConnect_Click();
    QVERIFY(w.close());
    SavedWorkbook saved(logPath);
    QVERIFY(saved.isOpen());
    int markerRows = 0;
    int lostRows = 0;
    for (int row = 1; row <= saved.rowCount(); ++row) {
        markerRows += saved.text(row, 2).toDouble() == double(marker) ? 1 : 0;
        lostRows += saved.text(row, 2) == "TIMEOUT ENCOUNTERED" ? 1 : 0;
    }
    QVERIFY2(markerCells.isEmpty() && markerRows == 0,
             qPrintable(QString("values of overlong answers: %1 cells showed one, %2 log rows hold one")
                            .arg(markerCells.size())
                            .arg(markerRows)));
    int lostValues = 0;
    for (const QByteArray& request : overlong)
        lostValues += count_of(request) / 2;
    QCOMPARE(lostRows, lostValues);
}

QTEST_MAIN(OverlongFramesTest)
#include "test_overlong_frames.moc"
