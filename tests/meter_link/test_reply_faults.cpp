// Polling through the faults a gateway shows: silence, late and stray replies,
// split replies, exceptions, malformed frames, a refused send; and the ends of
// a request that must never leave polling stalled.
#include "link_fixture.h"
#include "network/device_search.h"
#include "network/network_block.h"

#include "excel_log/log_fixture.h"
#include "excel_log/workbook_log.h"
#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"
#include "meter_link/poller.h"

using namespace link_test;
using Action = ScriptedRawServer::Action;
Q_DECLARE_METATYPE(ScriptedRawServer::Action)

namespace {

// A base-family meter polled by the scripted gateway on page 1.
class Polling {
public:
    explicit Polling(int code = 40, std::optional<QDateTime> clock = std::nullopt)
        : bench(code, clock), catalogue(catalogue_for(code)), schedule(*measurement_schedule(code))
    {
        for (const catalogue_entry& entry : catalogue.entries())
            gateway.setInputFloat(entry.register_offset, value_for(entry.register_offset, 1));
        bench.pointAt(gateway.server.port());
        bench.driveTimersByHand();
    }

    MainWindow& w() { return bench.w(); }

    // Every register of every block holds its value of cycle 1.
    void serveEveryBlock()
    {
        for (int step = 1; step < schedule.end_step(); ++step) {
            const poll_block* block = schedule.block_at(step);
            for (int offset = block->start_offset; offset < block->start_offset + block->register_count; offset += 2)
                gateway.setInputFloat(offset, value_for(offset, 1));
        }
    }

    // A whole cycle as the log writes it: each value's parameter and value.
    QList<QPair<QString, double>> cycleRows()
    {
        QList<QPair<QString, double>> rows;
        for (int step = 1; step < schedule.end_step(); ++step) {
            const poll_block* block = schedule.block_at(step);
            for (int k = 0; k < block->register_count / 2; ++k)
                rows.append({w().ListView1->text(block->first_row + k, block->value_column - 1),
                             double(value_for(block->start_offset + 2 * k, 1))});
        }
        return rows;
    }

    // CONNECT, and the assignment read whose reply starts polling.
    bool connect()
    {
        w().cmdConnect_Click();
        w().Timer5->fire();
        return QTest::qWaitFor([this] { return w().Timer1->isEnabled(); }, reply_wait_ms);
    }

    // Ticks until `done` holds; each tick waits for its reply or for `done`.
    bool tickUntil(const std::function<bool()>& done)
    {
        for (int ticks = 0; ticks < 100 && !done(); ++ticks) {
            w().Timer1->fire();
            w().Timer1->setInterval(0);
            if (!QTest::qWaitFor([&] { return !w().data_recieve || done(); }, reply_wait_ms))
                return false;
        }
        return done();
    }

    bool requested(int start, int since = 0)
    {
        const QList<QPair<int, int>> reads = gateway.reads(4);
        for (int i = since; i < reads.size(); ++i)
            if (reads[i].first == start)
                return true;
        return false;
    }

    // Ticks until the block of `step` has been read and its reply handled.
    bool pollThrough(int step)
    {
        const int since = int(gateway.reads(4).size());
        const int start = schedule.block_at(step)->start_offset;
        return tickUntil([&] { return requested(start, since) && !w().data_recieve; });
    }

    // The cells of a block: every one holds its register's value of `cycle`,
    // or, with cycle 0, every one is empty.
    bool blockShows(int step, int cycle)
    {
        const poll_block* block = schedule.block_at(step);
        for (int k = 0; k < block->register_count / 2; ++k) {
            const QString shown = w().ListView1->text(block->first_row + k, block->value_column);
            const QString expected = cycle ? float_text(value_for(block->start_offset + 2 * k, cycle)) : QString();
            if (shown != expected) {
                qWarning("step %d value %d shows \"%s\", not \"%s\"", step, k, qPrintable(shown), qPrintable(expected));
                return false;
            }
        }
        return true;
    }

    Bench bench;
    ScriptedGateway gateway;
    const register_catalogue& catalogue;
    const polling_schedule& schedule;
};

// A read reply for a block, its values those of `cycle`.
QByteArray reply_of_cycle(int start, int count, int cycle)
{
    QList<quint16> registers;
    for (int offset = start; offset < start + count; offset += 2)
        registers += ScriptedRawServer::floatRegisters(value_for(offset, cycle));
    return ScriptedRawServer::registersReply(4, registers);
}

QByteArray normal_reply(const ScriptedGateway& gateway, int start, int count)
{
    QByteArray request = QByteArray::fromHex("00000000000601");
    request += char(4);
    request += char(start >> 8);
    request += char(start & 0xFF);
    request += char(0);
    request += char(count);
    return gateway.answer(request);
}

// How often the saved log holds the rows of a whole cycle, one after another.
int cycles_logged(const QString& logPath, const QList<QPair<QString, double>>& cycleRows)
{
    SavedWorkbook saved(logPath);
    int cycles = 0;
    for (int row = 1; row <= saved.rowCount(); ++row) {
        bool whole = true;
        for (int i = 0; i < cycleRows.size() && whole; ++i)
            whole = saved.text(row + i, 1) == cycleRows[i].first && saved.text(row + i, 2).toDouble() == cycleRows[i].second;
        if (!whole)
            continue;
        ++cycles;
        row += int(cycleRows.size()) - 1;
    }
    return cycles;
}

// Rows of the saved log whose value reads `text`.
int rows_reading(const QString& logPath, const QString& text)
{
    SavedWorkbook saved(logPath);
    int rows = 0;
    for (int row = 1; row <= saved.rowCount(); ++row)
        rows += saved.text(row, 2) == text ? 1 : 0;
    return rows;
}

// While it lives, the trace logs that `rules` enable are on, and every line of
// the tool's trace logs is kept as "category: text" instead of printed.
class TraceLines {
public:
    explicit TraceLines(const QString& rules)
    {
        kept().clear();
        QLoggingCategory::setFilterRules(rules);
        previous() = qInstallMessageHandler(&TraceLines::handle);
    }
    ~TraceLines()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    const QStringList& lines() const { return kept(); }

private:
    static QStringList& kept()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (QByteArray(context.category).startsWith("tarvex."))
            kept().append(QString::fromLatin1(context.category) + QStringLiteral(": ") + text);
        else
            previous()(type, context, text);
    }
};

}  // namespace

class ReplyFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void silentBlockIsSkipped_data();
    void silentBlockIsSkipped();
    void lateReplyIsNeverDecoded_data();
    void lateReplyIsNeverDecoded();
    void strayRepliesAreDropped_data();
    void strayRepliesAreDropped();
    void floodOfStrayRepliesLeavesTheWindowItsTurns();
    void replySentTwiceTakesNoCell_data();
    void replySentTwiceTakesNoCell();
    void gatewayCopyingNoIdIsPolled_data();
    void gatewayCopyingNoIdIsPolled();
    void splitReplyIsDecodedWhole();
    void malformedFrameEndsTheRequest_data();
    void malformedFrameEndsTheRequest();
    void exceptionToPoll_data();
    void exceptionToPoll();
    void exceptionOnParameterPage_data();
    void exceptionOnParameterPage();
    void exceptionOnUserAssignablePage();
    void exceptionReportPlaces_data();
    void exceptionReportPlaces();
    void lostMappingReadStartsPolling();
    void mappingReadExceptionStartsPolling();
    void statusTextEndsOutstandingPoll();
    void disconnectEndsOutstandingPoll();
    void refusedCloseEndsOutstandingPoll_data();
    void refusedCloseEndsOutstandingPoll();
    void pollingKindChosenMidRead_data();
    void pollingKindChosenMidRead();
    void sendFailureOnMeasurementPage();
    void sendFailureOnOtherPages_data();
    void sendFailureOnOtherPages();
    void lossOnHarmonicsAndEnergyPages_data();
    void lossOnHarmonicsAndEnergyPages();
    void watchdogOnParameterPages_data();
    void watchdogOnParameterPages();
    void datagramLeavesModbusStateAlone();
    void traceLogsTellWhatHappened();
};

void ReplyFaultsTest::silentBlockIsSkipped_data()
{
    QTest::addColumn<bool>("linkClosed");
    QTest::newRow("no reply: the watchdog ends the read") << false;
    QTest::newRow("link closed by the gateway: the read ends at once") << true;
}

void ReplyFaultsTest::silentBlockIsSkipped()
{
    QFETCH(bool, linkClosed);
    Polling p;
    p.gateway.fault(4, 0x0036, Action::silent());  // step 3
    QVERIFY(p.connect());
    QVERIFY(p.tickUntil([&] { return p.requested(0x0036); }));
    QVERIFY(p.w().data_recieve);
    QCOMPARE(p.w().poller().poll_step(), uint8_t(3));
    QVERIFY(p.w().Timer4->isEnabled());
    const int connections = p.gateway.server.connectionCount();

    if (linkClosed) {
        p.gateway.server.closeClient();
        QTRY_VERIFY(!p.w().data_recieve);
        QVERIFY(!p.w().Timer4->isEnabled());
    } else {
        p.w().Timer4->fire();
    }
    QVERIFY(!p.w().data_recieve);
    QCOMPARE(p.w().poller().poll_step(), uint8_t(4));
    QVERIFY(p.w().ipaddress_check_for_3x->isVisible());
    QCOMPARE(p.w().ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QVERIFY(p.bench.messages.isEmpty());

    // The next block goes out on a fresh link and lands in its own cells.
    QVERIFY(p.pollThrough(4));
    QCOMPARE(p.gateway.server.connectionCount(), connections + 1);
    QVERIFY(p.blockShows(4, 1));
    QVERIFY(p.blockShows(3, 0));
    // The next cycle reads the skipped block again.
    QVERIFY(p.pollThrough(3));
    QVERIFY(p.blockShows(3, 1));
    QVERIFY(p.w().ipaddress_check_for_3x->isHidden());
}

void ReplyFaultsTest::lateReplyIsNeverDecoded_data()
{
    QTest::addColumn<int>("lateStep");
    // Steps 6 and 7 of schedule A both read 4 registers: only the link tells
    // their replies apart.
    QTest::newRow("same size as the next block") << 6;
    QTest::newRow("other size than the next block") << 1;
}

void ReplyFaultsTest::lateReplyIsNeverDecoded()
{
    QFETCH(int, lateStep);
    Polling p;
    // The late reply carries values of its own, so that they are seen wherever they land.
    constexpr int lateCycle = 9;
    const poll_block* late = p.schedule.block_at(lateStep);
    p.gateway.fault(4, late->start_offset,
                    Action::replyLate(reply_of_cycle(late->start_offset, late->register_count, lateCycle), 300));
    // The next block is slow too: the late reply comes while it is in flight.
    const poll_block* next = p.schedule.block_at(lateStep + 1);
    p.gateway.fault(4, next->start_offset,
                    Action::replyLate(normal_reply(p.gateway, next->start_offset, next->register_count), 700));
    QVERIFY(p.connect());
    QVERIFY(p.tickUntil([&] { return p.requested(late->start_offset); }));
    p.w().Timer4->fire();  // the reply is late: its time-out comes first

    QVERIFY(p.pollThrough(lateStep + 1));
    QVERIFY(p.blockShows(lateStep + 1, 1));
    // Whole cycles later, every value is in its own cell, and no value of the
    // late reply was ever taken.
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY(p.pollThrough(step));
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY2(p.blockShows(step, 1), qPrintable(QString::number(step)));
    QCOMPARE(p.gateway.faulted.size(), 2);
}

void ReplyFaultsTest::strayRepliesAreDropped_data()
{
    QTest::addColumn<bool>("copiesId");  // the gateway's frames carry the request's id, or 0
    QTest::addColumn<QByteArray>("stray");
    QList<QPair<const char*, QByteArray>> strays;
    strays.append({"read reply of another size", ScriptedRawServer::registersReply(4, QList<quint16>(40, 0x4000))});
    strays.append({"reply to another function", ScriptedRawServer::registersReply(3, QList<quint16>(14, 0x4000))});
    strays.append({"exception to another function", ScriptedRawServer::exceptionFrame(3, 2)});
    strays.append({"function 128", ScriptedRawServer::frame(0x80, QByteArray(1, char(2)))});
    // The block's own size and function, with values of another cycle: only
    // the header tells them from its answer.
    const poll_block* block = schedule_A().block_at(2);
    QByteArray wrongProtocol = reply_of_cycle(block->start_offset, block->register_count, 9);
    wrongProtocol[3] = 1;
    strays.append({"protocol id 1", wrongProtocol});
    QByteArray wrongUnit = reply_of_cycle(block->start_offset, block->register_count, 9);
    wrongUnit[6] = 2;
    strays.append({"unit id 2", wrongUnit});
    QByteArray otherId = reply_of_cycle(block->start_offset, block->register_count, 9);
    otherId[0] = char(0x77);  // the scripted server keeps an id other than 0
    strays.append({"id of no request in flight", otherId});
    for (const bool copiesId : {true, false})
        for (const auto& [name, stray] : strays)
            QTest::addRow("%s%s", copiesId ? "" : "id 0: ", name) << copiesId << stray;
}

void ReplyFaultsTest::strayRepliesAreDropped()
{
    QFETCH(bool, copiesId);
    QFETCH(QByteArray, stray);
    Polling p;
    p.gateway.server.setCopiesTransaction(copiesId);
    const poll_block* block = p.schedule.block_at(2);  // 14 registers
    p.gateway.fault(4, block->start_offset,
                    Action::replySplit({stray, normal_reply(p.gateway, block->start_offset, block->register_count)}, 50));
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(2));
    QVERIFY(p.blockShows(2, 1));
    QVERIFY(p.blockShows(1, 1));
    QCOMPARE(p.w().poller().poll_step(), uint8_t(3));
    QVERIFY(p.w().ipaddress_check_for_3x->isHidden());
    QVERIFY(p.bench.messages.isEmpty());
}

// A gateway that answers a poll read with 2000 stray replies in one write,
// the block's size and function with values of another cycle and ids of no
// request, the read's own answer behind them. The window's other events get
// their turns while the strays are handled: a zero-interval timer started at
// the first of them runs after one socket event's share at most. Every stray
// is dropped, and the answer is shown.
void ReplyFaultsTest::floodOfStrayRepliesLeavesTheWindowItsTurns()
{
    Polling p;
    const poll_block* block = p.schedule.block_at(2);
    constexpr int strays = 2000;
    constexpr quint16 first_stray_id = 0x8000;
    QByteArray flood;
    for (int i = 0; i < strays; ++i) {
        QByteArray stray = reply_of_cycle(block->start_offset, block->register_count, 9);
        qToBigEndian<quint16>(quint16(first_stray_id + i), stray.data());
        flood += stray;
    }
    p.gateway.fault(4, block->start_offset,
                    Action::reply(flood + normal_reply(p.gateway, block->start_offset, block->register_count)));
    int straysHandled = 0;
    int handledAtTimer = -1;
    SockMain* socket = p.w().sockMain;
    QObject::connect(socket, &SockMain::dataArrival, socket, [&] {
        if (ScriptedRawServer::transactionOf(socket->getData()) < first_stray_id)
            return;
        if (straysHandled++ == 0)
            QTimer::singleShot(0, socket, [&] { handledAtTimer = straysHandled; });
    });
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(2));
    QCOMPARE(straysHandled, strays);
    QVERIFY2(handledAtTimer >= 1 && handledAtTimer <= SockMain::frames_per_event,
             qPrintable(QString("%1 strays were handled before the timer ran").arg(handledAtTimer)));
    QVERIFY(p.blockShows(2, 1));
    QVERIFY(p.blockShows(1, 1));
    QSet<QString> strayTexts;
    for (int k = 0; k < block->register_count / 2; ++k)
        strayTexts.insert(float_text(value_for(block->start_offset + 2 * k, 9)));
    for (int row = 1; row <= p.w().ListView1->itemCount(); ++row)
        for (int column = 0; column < p.w().ListView1->columnCount(); ++column)
            QVERIFY2(!strayTexts.contains(p.w().ListView1->text(row, column)),
                     qPrintable(QString("row %1 column %2").arg(row).arg(column)));
    QVERIFY(p.bench.messages.isEmpty());
}

void ReplyFaultsTest::replySentTwiceTakesNoCell_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("40") << 40;
    QTest::newRow("240") << 240;
}

void ReplyFaultsTest::replySentTwiceTakesNoCell()
{
    QFETCH(int, code);
    // Every dropped reply is logged with its id.
    const TraceLines trace(QStringLiteral("tarvex.link.info=true"));

    Polling p(code, QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    p.serveEveryBlock();
    // The gateway sends each reply a second time when the next request comes
    // in, just before that request's own reply: the copy arrives while a
    // request (often one of the same size) is in flight.
    QByteArray lastReply;
    QList<quint16> copiesSent;
    QObject::connect(&p.gateway.server, &ScriptedRawServer::requestReceived, &p.gateway.server, [&](int index) {
        const QByteArray request = p.gateway.server.requests()[index].bytes;
        if (!lastReply.isEmpty()) {
            p.gateway.server.sendRaw(lastReply);
            copiesSent.append(ScriptedRawServer::transactionOf(lastReply));
        }
        lastReply = ScriptedRawServer::followTransaction(p.gateway.answer(request),
                                                         ScriptedRawServer::transactionOf(request));
    });

    QVERIFY(p.connect());
    const QString logPath = p.w().excel_address->text();
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int step = 1; step < p.schedule.end_step(); ++step)
            QVERIFY2(p.pollThrough(step), qPrintable(QString::number(step)));
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY2(p.blockShows(step, 1), qPrintable(QString::number(step)));
    QVERIFY(p.w().ipaddress_check_for_3x->isHidden());
    QVERIFY(p.bench.messages.isEmpty());

    // Every copy was dropped and logged with its id.
    QVERIFY(copiesSent.size() >= 2 * (p.schedule.end_step() - 1));
    QStringList dropLog;
    for (const QString& line : trace.lines())
        if (line.startsWith(QStringLiteral("tarvex.link: reply dropped")))
            dropLog << line;
    QCOMPARE(dropLog.size(), copiesSent.size());
    for (int i = 0; i < copiesSent.size(); ++i) {
        const QString start = "tarvex.link: reply dropped, transaction " + QString::number(copiesSent[i]) + ",";
        QVERIFY2(dropLog[i].startsWith(start), qPrintable(dropLog[i]));
    }

    // The log holds each value once per cycle, in its own parameter's row.
    const QList<QPair<QString, double>> cycleRows = p.cycleRows();
    p.w().cmdConnect_Click();
    QVERIFY(p.w().close());
    QCOMPARE(cycles_logged(logPath, cycleRows), 2);
}

void ReplyFaultsTest::gatewayCopyingNoIdIsPolled_data()
{
    replySentTwiceTakesNoCell_data();
}

// A gateway that never copies the request's id answers every request with
// id 0: each reply that fits the one request in flight is its answer.
void ReplyFaultsTest::gatewayCopyingNoIdIsPolled()
{
    QFETCH(int, code);
    const TraceLines trace(QStringLiteral("tarvex.link.info=true"));
    Polling p(code, QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    p.serveEveryBlock();
    p.gateway.server.setCopiesTransaction(false);

    QVERIFY(p.connect());
    const QString logPath = p.w().excel_address->text();
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY2(p.pollThrough(step), qPrintable(QString::number(step)));
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY2(p.blockShows(step, 1), qPrintable(QString::number(step)));
    QVERIFY(p.w().ipaddress_check_for_3x->isHidden());
    QVERIFY2(!p.bench.statusTexts.contains("        DEVICE DISCONNECTED"), qPrintable(p.bench.statusTexts.join('|')));
    QVERIFY(p.bench.messages.isEmpty());

    // With nothing in flight, an id-0 reply answers nothing, whatever its shape.
    const int lastStep = p.schedule.end_step() - 1;
    const poll_block* last = p.schedule.block_at(lastStep);
    p.gateway.server.sendRaw(reply_of_cycle(last->start_offset, last->register_count, 9));
    QTRY_VERIFY(trace.lines().contains(QStringLiteral("tarvex.link: reply dropped, transaction 0, function 4: "
                                                      "no request in flight with its id")));
    QVERIFY(p.blockShows(lastStep, 1));

    const QList<QPair<QString, double>> cycleRows = p.cycleRows();
    p.w().cmdConnect_Click();
    QVERIFY(p.w().close());
    QCOMPARE(cycles_logged(logPath, cycleRows), 1);
    QCOMPARE(rows_reading(logPath, "DEVICE DISCONNECTED"), 0);
    QCOMPARE(rows_reading(logPath, "TIMEOUT ENCOUNTERED"), 0);
}

void ReplyFaultsTest::splitReplyIsDecodedWhole()
{
    Polling p;
    const QByteArray reply = normal_reply(p.gateway, 0, 40);
    p.gateway.fault(4, 0, Action::replySplit({reply.left(5), reply.mid(5, 30), reply.mid(35)}, 30));
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(1));
    QVERIFY(p.blockShows(1, 1));
    QCOMPARE(p.w().poller().poll_step(), uint8_t(2));
}

void ReplyFaultsTest::malformedFrameEndsTheRequest_data()
{
    QTest::addColumn<Action>("fault");
    QTest::addColumn<QString>("lostText");  // the log's text for each value lost
    QTest::addColumn<bool>("connectPressed");  // DISCONNECT and CONNECT after the faults
    const QString timeout = QStringLiteral("TIMEOUT ENCOUNTERED");
    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
    // Headers announcing no unit identifier and no function, or more than a
    // frame can hold: no Modbus/TCP frame.
    QTest::newRow("length 0") << Action::reply(hex("0000000000000104")) << timeout << false;
    QTest::newRow("length 1") << Action::reply(hex("00000000000101")) << timeout << false;
    QTest::newRow("length 255") << Action::reply(hex("0000000000FF0104") + QByteArray(253, '\x22')) << timeout << false;
    QTest::newRow("length 65535") << Action::reply(hex("00000000FFFF0104") + QByteArray(300, '\x11')) << timeout
                                  << false;
    QTest::newRow("random bytes") << Action::reply(hex("9e3779b97f4a7c15f39cc0605cedc834a5")) << timeout << false;
    // A reply cut short by the gateway closing the link: the link is lost.
    const QByteArray answer = ScriptedRawServer::registersReply(4, QList<quint16>(14, 0x4000));
    QTest::newRow("link closed in mid-reply") << Action{{answer.left(12)}, 0, 0, true}
                                              << QStringLiteral("DEVICE DISCONNECTED") << false;
    QTest::newRow("length 0, then DISCONNECT and CONNECT") << Action::reply(hex("0000000000000104")) << timeout << true;
}

// A gateway that answers every request with a malformed reply: each request
// ends as it always has (its block skipped, its values logged as lost), but
// the link is opened again no sooner than a second after it was last opened.
// Back to good replies, the gateway is polled at the normal pace. The tool's
// clock moves only as the test moves it.
void ReplyFaultsTest::malformedFrameEndsTheRequest()
{
    QFETCH(Action, fault);
    QFETCH(QString, lostText);
    QFETCH(bool, connectPressed);
    Polling p(40, QDateTime(QDate(2026, 12, 13), QTime(14, 5, 9)));
    MainWindow& w = p.w();
    QList<QDateTime> opened;  // the tool's time at each connection the gateway accepted
    QObject::connect(&p.gateway.server, &ScriptedRawServer::clientConnected, &p.gateway.server,
                     [&] { opened.append(p.bench.now); });
    const auto pause = [&] { return w.sockMain->findChild<IntervalTimer*>(QStringLiteral("reconnect_pause")); };
    const auto pausing = [&] { return w.sockMain->connectPaused(); };
    // The test, not the clock, ends a pause: once a second has passed on the
    // tool's clock since the last connection the gateway took.
    const auto advance = [&](int ms) {
        p.bench.now = p.bench.now.addMSecs(ms);
        if (!pausing())
            return;
        pause()->setEnabled(false);
        if (opened.isEmpty() || opened.last().msecsTo(p.bench.now) >= 1000)
            pause()->fire();
    };
    // A poll tick, 150 ms after the last one; its request is answered, ends,
    // or waits for the link to be opened again.
    const auto tick = [&] {
        advance(150);
        if (!w.data_recieve) {
            w.Timer1->fire();
            w.Timer1->setInterval(0);
        }
        return QTest::qWaitFor([&] { return !w.data_recieve || pausing(); }, reply_wait_ms);
    };

    QVERIFY(p.connect());
    const QString logPath = w.excel_address->text();
    QVERIFY(p.pollThrough(1));
    p.gateway.everyRequest = fault;
    // The first malformed reply: its request ends, the next block is polled.
    QVERIFY(p.tickUntil([&] { return !p.gateway.faulted.isEmpty() && !w.data_recieve; }));
    QCOMPARE(w.poller().poll_step(), uint8_t(3));
    QCOMPARE(w.ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QVERIFY(w.ipaddress_check_for_3x->isVisible());
    QVERIFY(!w.Timer4->isEnabled());
    QVERIFY(p.bench.messages.isEmpty());

    // Thirty seconds of polling against it.
    for (int elapsed = 0; elapsed < 30000; elapsed += 150)
        QVERIFY(tick());
    for (int i = 1; i < opened.size(); ++i)
        QVERIFY2(opened[i - 1].msecsTo(opened[i]) >= 1000,
                 qPrintable(QString("connection %1 came %2 ms after the one before")
                                .arg(i)
                                .arg(opened[i - 1].msecsTo(opened[i]))));
    QVERIFY2(opened.size() >= 25, qPrintable(QString::number(opened.size())));  // polling went on
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
    QCOMPARE(p.bench.statusTexts.last(), QString("        DEVICE DISCONNECTED"));
    // Its requests went through the schedule, block after block.
    QSet<int> startsRead;
    for (int index : p.gateway.faulted)
        startsRead.insert(ScriptedGateway::start_of(p.gateway.server.requests()[index].bytes));
    QCOMPARE(startsRead.size(), p.schedule.end_step() - 1);

    p.gateway.everyRequest.reset();
    if (connectPressed) {
        // CONNECT opens the link afresh once its pause is over, and the
        // assignment read is answered.
        w.cmdConnect_Click();
        QVERIFY(p.connect());
        QVERIFY(!pausing());
    } else {
        // The pause after the last malformed reply runs out.
        advance(1000);
        QTRY_VERIFY(!w.data_recieve);
    }
    // Good replies: every tick is answered on the one link, and a whole cycle
    // shows its values.
    const int connections = p.gateway.server.connectionCount();
    for (int ticks = 0; ticks < 2 * p.schedule.end_step(); ++ticks) {
        QVERIFY(tick());
        QVERIFY(!w.data_recieve);
    }
    QCOMPARE(p.gateway.server.connectionCount(), connections);
    for (int step = 1; step < p.schedule.end_step(); ++step)
        QVERIFY2(p.blockShows(step, 1), qPrintable(QString::number(step)));
    QVERIFY(w.ipaddress_check_for_3x->isHidden());

    // One row per value of each request that met the fault, with the text of its loss.
    int lostValues = 0;
    for (int index : p.gateway.faulted)
        lostValues += qFromBigEndian<quint16>(p.gateway.server.requests()[index].bytes.constData() + 10) / 2;
    w.cmdConnect_Click();
    QVERIFY(w.close());
    QCOMPARE(rows_reading(logPath, lostText), lostValues);
    QCOMPARE(rows_reading(logPath, "DEVICE DISCONNECTED") + rows_reading(logPath, "TIMEOUT ENCOUNTERED"), lostValues);
}

void ReplyFaultsTest::exceptionToPoll_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "Exception : 01 Illegal Function";
    QTest::newRow("2") << 2 << "Exception : 02 Illegal Data Address";
    QTest::newRow("3") << 3 << "Exception : 03 Illegal Data Value";
    QTest::newRow("4") << 4 << "Exception : 04 Slave Device Failure ";
    QTest::newRow("5") << 5 << "Exception : 05 Slave Device Busy";
    QTest::newRow("10") << 10 << "Exception : 10 Gateway Path Unavailable";
    QTest::newRow("11") << 11 << "Exception : 11 Gateway Target Device Failed to Respond";
    QTest::newRow("6") << 6 << "Exception : 06";
    QTest::newRow("200") << 200 << "Exception : 200";
}

void ReplyFaultsTest::exceptionToPoll()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(modbus::exception_text(uint8_t(code)), text);

    Polling p;
    p.gateway.fault(4, 0x0036, Action::reply(ScriptedRawServer::exceptionFrame(4, quint8(code))));
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(3));
    QVERIFY(p.w().ipaddress_check_for_3x->isVisible());
    QCOMPARE(p.w().ipaddress_check_for_3x->text(), text);
    QCOMPARE(p.w().poller().poll_step(), uint8_t(4));
    QVERIFY(p.blockShows(3, 0));
    QVERIFY(p.bench.messages.isEmpty());
    // Polling goes on: the next block's reply lands and clears the status.
    QVERIFY(p.pollThrough(4));
    QVERIFY(p.blockShows(4, 1));
    QVERIFY(p.w().ipaddress_check_for_3x->isHidden());
}

void ReplyFaultsTest::exceptionOnParameterPage_data()
{
    exceptionToPoll_data();
}

void ReplyFaultsTest::exceptionOnParameterPage()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    Polling p;
    p.gateway.fault(3, 70, Action::reply(ScriptedRawServer::exceptionFrame(3, quint8(code))));
    p.w().SSTab1->setCurrentPage(0);
    // A read of one 4x parameter, as SEND makes it.
    p.w().holding_request = true;
    p.w().length = 2;
    p.w().send_query(70, 2);
    QTRY_COMPARE(p.w().transaction->text(), text);
    QVERIFY(!p.w().holding_request);
    QVERIFY(p.bench.messages.isEmpty());
}

void ReplyFaultsTest::exceptionOnUserAssignablePage()
{
    Polling p;
    p.gateway.fault(3, 512, Action::reply(ScriptedRawServer::exceptionFrame(3, 11)));
    p.w().SSTab1->setCurrentPage(3);
    p.w().holding_request = false;
    // The assignment read of READ.
    p.w().poller().set_mapping_request(true);
    p.w().poller().set_mapping_reply_pending(true);
    p.w().send_query(0, 0);
    QTRY_COMPARE(p.bench.messages, QStringList{"Exception: Exception : 11 Gateway Target Device Failed to Respond"});
    // The failed read is over: the next request is not taken for it.
    QVERIFY(!p.w().poller().mapping_request());
    QVERIFY(!p.w().Timer1->isEnabled());
}

void ReplyFaultsTest::exceptionReportPlaces_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("holding");
    QTest::addColumn<bool>("poll");
    QTest::addColumn<bool>("passwordWait");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("transaction");  // the 4x page's status box afterwards
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("status");  // the 3x page's status box afterwards
    const QString before = QStringLiteral("before");
    QTest::newRow("4x read on page 0") << 0 << true << false << false << 2
                                       << "Exception : 02 Illegal Data Address" << QStringList{} << before;
    QTest::newRow("protection read on page 2") << 2 << true << false << false << 1 << before
                                               << QStringList{"Exception: Exception : 01 Illegal Function"} << before;
    QTest::newRow("code 3 while the password waits") << 2 << true << false << true << 3 << before << QStringList{}
                                                     << before;
    QTest::newRow("any request on page 3") << 3 << false << false << false << 10 << before
                                           << QStringList{"Exception: Exception : 10 Gateway Path Unavailable"} << before;
    QTest::newRow("poll, code 4") << 1 << false << true << false << 4 << before << QStringList{}
                                  << "Exception : 04 Slave Device Failure ";
    QTest::newRow("poll, code 6") << 1 << false << true << false << 6 << before << QStringList{} << "Exception : 06";
    QTest::newRow("no request of a kind") << 1 << false << false << false << 2 << before << QStringList{} << before;
}

void ReplyFaultsTest::exceptionReportPlaces()
{
    QFETCH(int, page);
    QFETCH(bool, holding);
    QFETCH(bool, poll);
    QFETCH(bool, passwordWait);
    QFETCH(int, code);
    QFETCH(QString, transaction);
    QFETCH(QStringList, messages);
    QFETCH(QString, status);
    Bench bench(40);
    MainWindow& w = bench.w();
    w.SSTab1->setCurrentPage(page);
    w.log_book().set_logging_off(true);
    w.holding_request = holding;
    w.poller().expect_poll_reply(poll);
    w.password_check_network = passwordWait;
    w.network_block().set_protection_check_pending(true);
    w.update->setEnabled(false);
    w.network_parameter_window->setEnabled(false);
    w.transaction->setText("before");
    w.ipaddress_check_for_3x->setText("before");
    bench.messages.clear();
    w.receive_buffer[7] = 0x83;
    w.receive_buffer[8] = uint8_t(code);

    w.show_exception_response();
    QCOMPARE(w.transaction->text(), transaction);
    QCOMPARE(bench.messages, messages);
    QCOMPARE(w.ipaddress_check_for_3x->text(), status);
    QVERIFY(!w.password_check_network);
    // After the box is closed the search page's UPDATE can be pressed again.
    const bool boxShown = !messages.isEmpty();
    QCOMPARE(w.network_block().protection_check_pending(), !boxShown);
    QCOMPARE(w.update->isEnabled(), boxShown);
    QCOMPARE(w.network_parameter_window->isEnabled(), boxShown);
}

void ReplyFaultsTest::lostMappingReadStartsPolling()
{
    Polling p;
    p.gateway.fault(3, 512, Action::silent());
    p.w().cmdConnect_Click();
    p.w().Timer5->fire();
    QTRY_VERIFY(p.gateway.requestCount() == 1);
    QVERIFY(p.w().data_recieve);
    QVERIFY(p.w().Timer4->isEnabled());
    QVERIFY(!p.w().Timer1->isEnabled());

    p.w().Timer4->fire();
    QVERIFY(!p.w().poller().mapping_request());
    QVERIFY(!p.w().data_recieve);
    QVERIFY(p.w().Timer1->isEnabled());
    QCOMPARE(p.w().poller().poll_step(), uint8_t(1));  // no block skipped
    QVERIFY(p.pollThrough(1));
    QVERIFY(p.blockShows(1, 1));
}

void ReplyFaultsTest::mappingReadExceptionStartsPolling()
{
    Polling p;
    p.gateway.fault(3, 512, Action::reply(ScriptedRawServer::exceptionFrame(3, 2)));
    p.w().cmdConnect_Click();
    p.w().Timer5->fire();
    QTRY_VERIFY(p.w().Timer1->isEnabled());
    QVERIFY(!p.w().poller().mapping_request());
    // The next poll is step 1 itself, not the mapping read in its place.
    QVERIFY(p.pollThrough(1));
    QVERIFY(p.blockShows(1, 1));
    QCOMPARE(p.gateway.reads(4).first(), qMakePair(0, 40));
}

void ReplyFaultsTest::statusTextEndsOutstandingPoll()
{
    Polling p;
    p.gateway.fault(4, 0x0028, Action::silent());
    QVERIFY(p.connect());
    QVERIFY(p.tickUntil([&] { return p.requested(0x0028); }));
    QVERIFY(p.w().data_recieve);

    // A refused key writes its warning into the 4x status box, which stops the watchdog.
    QTest::keyClick(p.w().txtPort, Qt::Key_A);
    QCOMPARE(p.w().transaction->text(), QString("enter value in numeric only (0 to 9)"));
    QCOMPARE(p.w().txtPort->text(), QString::number(p.gateway.server.port()));
    QVERIFY(!p.w().Timer4->isEnabled());
    QVERIFY(!p.w().data_recieve);
    QCOMPARE(p.w().poller().poll_step(), uint8_t(3));
    // Polling goes on with the next block.
    QVERIFY(p.pollThrough(3));
    QVERIFY(p.blockShows(3, 1));
    QCOMPARE(p.w().cmdConnect->text(), QString("DISCONNECT"));
}

void ReplyFaultsTest::disconnectEndsOutstandingPoll()
{
    Polling p;
    p.gateway.fault(4, 0x0028, Action::silent());
    QVERIFY(p.connect());
    QVERIFY(p.tickUntil([&] { return p.requested(0x0028); }));
    p.w().cmdConnect_Click();
    QCOMPARE(p.w().cmdConnect->text(), QString("CONNECT"));
    QVERIFY(!p.w().Timer4->isEnabled());
    QVERIFY(!p.w().data_recieve);
    QVERIFY(p.w().request_link().requests_in_flight().empty());
}

void ReplyFaultsTest::refusedCloseEndsOutstandingPoll_data()
{
    QTest::addColumn<bool>("gatewayAnswers");
    QTest::newRow("the reply comes after the refused close") << true;
    QTest::newRow("no reply comes") << false;
}

// A close refused because the log cannot be saved ends the session as
// DISCONNECT does: the poll in flight is given up with it, so a reply that
// comes later lands nowhere and nothing waits for a reply that never comes.
void ReplyFaultsTest::refusedCloseEndsOutstandingPoll()
{
    QFETCH(bool, gatewayAnswers);
    Polling p;
    const QString unsavable = p.bench.home() + "/no such folder/feeder.xls";
    p.w().excel_address->setText(unsavable);
    // Step 1 brings twenty values: as many as the mapped-data display waits for.
    p.gateway.fault(4, 0x0000,
                    gatewayAnswers ? Action::replyLate(normal_reply(p.gateway, 0x0000, 40), 1000) : Action::silent());
    QVERIFY(p.connect());
    QVERIFY(p.tickUntil([&] { return p.requested(0x0000); }));
    QVERIFY(p.w().data_recieve);

    QVERIFY(!p.w().close());
    QCOMPARE(p.w().cmdConnect->text(), QString("CONNECT"));
    QTRY_VERIFY(!p.w().data_recieve);
    QTRY_VERIFY(!p.gateway.server.isClientConnected());
    QVERIFY(p.w().request_link().requests_in_flight().empty());
    for (int row = 1; row <= p.catalogue.row_count(); ++row)
        for (int column : {2, 6, 10})
            QVERIFY2(p.w().ListView1->text(row, column).isEmpty(), qPrintable(QString("%1, %2").arg(row).arg(column)));
    QVERIFY(!p.w().Timer5->isEnabled());

    // A location that can be saved, and the next session polls.
    p.w().excel_address->setText(p.bench.home() + "/feeder.xls");
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(1));
    QVERIFY(p.blockShows(1, 1));
}

void ReplyFaultsTest::pollingKindChosenMidRead_data()
{
    QTest::addColumn<int>("meterCode");
    QTest::addColumn<int>("stepInFlight");  // 0: the mapped-data read
    QTest::newRow("Mapped data while step 1 (twenty values) is read") << 40 << 1;
    QTest::newRow("Mapped data while step 2 (seven values) is read") << 40 << 2;
    QTest::newRow("Normal data while the mapped-data read is in flight") << 200 << 0;
}

// The operator changes the polling kind while a read of the other kind is in
// flight: its reply, routed by the kind now chosen, would put its values into
// cells of other registers. No value ever lands in another register's cell.
void ReplyFaultsTest::pollingKindChosenMidRead()
{
    QFETCH(int, meterCode);
    QFETCH(int, stepInFlight);
    Polling p(meterCode);
    // The twenty user-assignable registers hold measurements of steps 3 to 5;
    // the meter serves their values in its mapped block.
    QList<int> assigned;
    for (int step = 3; assigned.size() < 20; ++step) {
        const poll_block* block = p.schedule.block_at(step);
        for (int k = 0; k < block->register_count / 2 && assigned.size() < 20; ++k)
            assigned.append(block->start_offset + 2 * k);
    }
    const int mapStart = modbus::user_assignable_map_start(meterCode);
    const int mappedBlock = is_DR62XX_family(meterCode) ? 0x0400 : 0x0200;
    for (int slot = 0; slot < 20; ++slot) {
        p.gateway.holding[quint16(mapStart + slot)] = quint16(assigned[slot]);
        p.gateway.setInputFloat(mappedBlock + 2 * slot, value_for(assigned[slot], 1));
    }
    // Every value cell holds nothing, "-", or its own register's value.
    const auto noValueInAnotherCell = [&] {
        for (const catalogue_entry& entry : p.catalogue.entries()) {
            const QString shown = p.w().ListView1->text(entry.entry_row, entry.entry_column);
            if (!shown.isEmpty() && shown != "-" && shown != float_text(value_for(entry.register_offset, 1))) {
                qWarning("row %d, column %d shows \"%s\"", entry.entry_row, entry.entry_column, qPrintable(shown));
                return false;
            }
        }
        return true;
    };

    if (stepInFlight) {
        const poll_block* block = p.schedule.block_at(stepInFlight);
        p.gateway.fault(4, block->start_offset,
                        Action::replyLate(normal_reply(p.gateway, block->start_offset, block->register_count), 1000));
        QVERIFY(p.connect());
        QVERIFY(p.tickUntil([&] { return p.requested(block->start_offset); }));
        QVERIFY(p.w().data_recieve);
        p.w().mapped_data->setValue(true);
    } else {
        // Back from the harmonics page, whose polling timer runs on, the 3x page
        // reads the mapped block before any CONNECT.
        p.w().mapped_data->setValue(true);
        p.w().SSTab1->setCurrentPage(4);
        p.w().SSTab1->setCurrentPage(1);
        p.gateway.fault(4, mappedBlock, Action::replyLate(normal_reply(p.gateway, mappedBlock, 40), 1000));
        p.w().Timer1->fire();
        QTRY_VERIFY(p.gateway.requestCount() == 1);
        QVERIFY(p.w().data_recieve);
        p.w().normal_data->setValue(true);
    }
    QTRY_VERIFY(!p.w().data_recieve);
    QVERIFY(noValueInAnotherCell());

    // The kind chosen then reads and shows its own values.
    if (stepInFlight) {
        p.w().Timer5->fire();
        QTRY_VERIFY(p.w().Timer1->isEnabled());
        p.w().Timer1->fire();
        QTRY_VERIFY(!p.w().Timer1->isEnabled());  // the mapped-data display has run
        QVERIFY(p.blockShows(3, 1));
    } else {
        QVERIFY(p.connect());
        QVERIFY(p.pollThrough(1));
        QVERIFY(p.blockShows(1, 1));
    }
    QVERIFY(noValueInAnotherCell());
}

void ReplyFaultsTest::sendFailureOnMeasurementPage()
{
    Polling p;
    QVERIFY(p.connect());
    QVERIFY(p.pollThrough(1));
    // The socket refuses the send: its link closed while the window holds it
    // open (a link the gateway refused or closed is opened again instead).
    p.w().sockMain->close();

    p.w().Timer1->fire();
    QVERIFY(p.w().request_link().link_down());
    QVERIFY(!p.w().data_recieve);
    QCOMPARE(p.w().poller().poll_step(), uint8_t(3));  // step 2 skipped
    QCOMPARE(p.w().ipaddress_check_for_3x->text(), QString("        DEVICE DISCONNECTED"));
    QVERIFY(p.w().connection_established);  // connecting again
    QVERIFY(p.bench.messages.isEmpty());
}

void ReplyFaultsTest::sendFailureOnOtherPages_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("user-assignable page") << 3;
    QTest::newRow("harmonics page") << 4;
    QTest::newRow("energy page") << 5;
    QTest::newRow("4x page") << 0;
}

void ReplyFaultsTest::sendFailureOnOtherPages()
{
    QFETCH(int, page);
    Polling p(200);
    p.w().SSTab1->setCurrentPage(page);
    // The socket refuses the send: its link closed while the window holds it open.
    p.w().ensure_tcp_link();
    p.w().sockMain->close();
    p.w().device_search().set_found_device_count(7);
    p.w().enter_4x_value->setText("12");

    p.w().holding_request = page == 0;
    p.w().send_query(0, 2);
    QCOMPARE(p.bench.messages, QStringList{"Read/Write (4x) Registers: DEVICE DISCONNECTED"});
    QVERIFY(p.w().enter_4x_value->text().isEmpty());
    // The page's mode ran again: it connects anew.
    QCOMPARE(p.w().device_search().found_device_count(), uint8_t(0));
    QVERIFY(p.w().connection_established);
    QCOMPARE(p.w().SSTab1->currentPage(), page);
    if (page == 4 || page == 5) {
        // A poll whose send fails must not leave the watchdog armed for a
        // request that never went out (it would write time-out rows later).
        p.w().connection_status = true;
        p.w().poller().set_polling_enabled(true);
        p.w().sockMain->close();
        p.w().connection_established = true;  // the link looks open but is not
        p.w().Timer1->fire();
        QVERIFY(!p.w().data_recieve);
        QVERIFY(!p.w().Timer4->isEnabled());
    }
}

void ReplyFaultsTest::lossOnHarmonicsAndEnergyPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("fault");
    QTest::newRow("harmonics, no reply: the block is skipped") << 4 << "no reply";
    QTest::newRow("energy, no reply: the block is skipped") << 5 << "no reply";
    QTest::newRow("harmonics, link closed under a read: the block is skipped") << 4 << "link closed";
    QTest::newRow("harmonics, send fails: stopped until CONNECT") << 4 << "send fails";
    QTest::newRow("energy, send fails: stopped until CONNECT") << 5 << "send fails";
}

void ReplyFaultsTest::lossOnHarmonicsAndEnergyPages()
{
    QFETCH(int, page);
    QFETCH(QString, fault);
    Polling p(200);
    MainWindow& w = p.w();
    const bool energy = page == 5;
    const polling_schedule& schedule = energy ? energy_schedule() : harmonics_schedule();
    const register_catalogue& catalogue = energy ? long_energy_catalogue() : harmonics_catalogue();
    ReportList* list = energy ? w.ListView4 : w.ListView3;
    auto valueText = [&](int offset) {
        return energy ? QString::number(long_value_for(offset, 1)) : float_text(value_for(offset, 1));
    };
    for (const catalogue_entry& entry : catalogue.entries()) {
        const quint16 offset = quint16(entry.register_offset);
        if (energy) {
            const quint32 value = quint32(long_value_for(offset, 1));
            p.gateway.input[offset] = quint16(value >> 16);
            p.gateway.input[quint16(offset + 1)] = quint16(value & 0xFFFF);
        } else {
            p.gateway.setInputFloat(offset, value_for(offset, 1));
        }
    }
    // Energy step 2 fills column group 2 from row 1, as the list is laid out.
    auto blockShows = [&](int step) {
        const poll_block* block = schedule.block_at(step);
        const int firstRow = energy && step == 2 ? 1 : block->first_row;
        for (int k = 0; k < block->register_count / 2; ++k)
            if (list->text(firstRow + k, block->value_column) != valueText(block->start_offset + 2 * k))
                return false;
        return true;
    };
    auto clearBlock = [&](int step) {
        const poll_block* block = schedule.block_at(step);
        const int firstRow = energy && step == 2 ? 1 : block->first_row;
        for (int k = 0; k < block->register_count / 2; ++k)
            list->setText(firstRow + k, block->value_column, QString());
    };
    auto pollThrough = [&](int step) {
        const int since = int(p.gateway.reads(4).size());
        const int start = schedule.block_at(step)->start_offset;
        return p.tickUntil([&] { return p.requested(start, since) && !w.data_recieve; });
    };

    w.SSTab1->setCurrentPage(page);
    QVERIFY(p.connect());
    QCOMPARE(w.SSTab1->currentPage(), page);
    QVERIFY(pollThrough(1));
    QVERIFY(blockShows(1));

    if (fault != "send fails") {
        const int silentStart = schedule.block_at(2)->start_offset;
        const int since = int(p.gateway.reads(4).size());
        p.gateway.fault(4, silentStart, Action::silent());
        clearBlock(2);
        QVERIFY(p.tickUntil([&] { return w.poller().poll_step() == 2 && w.data_recieve; }));
        QTRY_VERIFY(p.requested(silentStart, since));
        if (fault == "link closed") {
            p.gateway.server.closeClient();
            QTRY_VERIFY(!w.data_recieve);
        } else {
            w.Timer4->fire();
        }
        QVERIFY(!w.data_recieve);
        QVERIFY(!w.Timer4->isEnabled());
        QCOMPARE(w.poller().poll_step(), uint8_t(3));
        QVERIFY(p.bench.messages.isEmpty());
        // Polling goes on, and the next cycle reads the skipped block.
        QVERIFY(pollThrough(1));
        QVERIFY(!blockShows(2));
        QVERIFY(pollThrough(2));
        QVERIFY(blockShows(2));
        QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
        return;
    }

    const quint16 port = p.gateway.server.port();
    p.gateway.server.refuse();
    QTRY_VERIFY(!w.sockMain->lastError().isEmpty());
    // The socket refuses the send: its link closed while the window holds it
    // open (a link refused by the gateway is opened again instead).
    w.sockMain->close();
    w.Timer1->fire();
    w.Timer1->setInterval(0);
    QCOMPARE(p.bench.messages, QStringList{"Read/Write (4x) Registers: DEVICE DISCONNECTED"});
    QVERIFY(!w.Timer4->isEnabled());
    QVERIFY(!w.data_recieve);
    QCOMPARE(w.cmdConnect->text(), QString("CONNECT"));
    // The page's mode has connected again, in vain. The gateway back:
    // nothing is sent until CONNECT.
    QTRY_VERIFY(!w.sockMain->lastError().isEmpty());
    QVERIFY(p.gateway.server.listen(port));
    const int requests = p.gateway.requestCount();
    for (int i = 0; i < 5; ++i) {
        w.Timer1->fire();
        w.Timer1->setInterval(0);
        QVERIFY(!w.data_recieve);
    }
    QCOMPARE(p.gateway.requestCount(), requests);
    // CONNECT: polling goes on.
    clearBlock(1);
    QVERIFY(p.connect());
    QVERIFY(pollThrough(1));
    QVERIFY(blockShows(1));
    QCOMPARE(p.bench.messages.size(), 1);
    QCOMPARE(w.cmdConnect->text(), QString("DISCONNECT"));
}

void ReplyFaultsTest::watchdogOnParameterPages_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("4x page") << 0;
    QTest::newRow("user-assignable page") << 3;
}

void ReplyFaultsTest::watchdogOnParameterPages()
{
    QFETCH(int, page);
    Polling p;
    p.gateway.fault(3, 70, Action::silent());
    p.w().SSTab1->setCurrentPage(page);
    p.w().holding_request = true;
    p.w().length = 2;
    p.w().send_query(70, 2);
    QTRY_VERIFY(p.gateway.requestCount() == 1);
    p.w().device_search().set_found_device_count(7);
    p.w().enter_4x_value->setText("12");
    p.w().Timer4->fire();
    QCOMPARE(p.bench.messages, QStringList{"Read/Write (4x) Registers: DEVICE DISCONNECTED"});
    QVERIFY(p.w().enter_4x_value->text().isEmpty());
    QCOMPARE(p.w().device_search().found_device_count(), uint8_t(0));
    QVERIFY(p.w().request_link().requests_in_flight().empty());
    QVERIFY(p.w().connection_established);
}

void ReplyFaultsTest::datagramLeavesModbusStateAlone()
{
    // A datagram while a holding read is outstanding: the earlier TCP reply
    // still in the receive buffer must not be taken again.
    Bench bench(40);
    MainWindow& w = bench.w();
    const QByteArray stale = ScriptedRawServer::registersReply(3, ScriptedRawServer::floatRegisters(42.5f));
    for (int i = 0; i < stale.size(); ++i)
        w.receive_buffer[std::size_t(i)] = uint8_t(stale[i]);
    w.holding_request = true;
    w.length = 2;
    w.enter_4x_value->setText("7");
    w.transaction->setText("");
    w.sockMain->setProtocol(SockMain::Udp);
    w.sockMain_DataArrival(0);
    QCOMPARE(w.enter_4x_value->text(), QString("7"));
    QCOMPARE(w.transaction->text(), QString(""));
    QVERIFY(w.holding_request);
    QCOMPARE(w.length, int16_t(2));
}

// The link's, the watchdog's and the log's trace logs are quiet by default;
// enabled, a dropped reply, a time-out, a framing error and the log's
// workbook and save each leave their line.
void ReplyFaultsTest::traceLogsTellWhatHappened()
{
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        for (const QLoggingCategory* category : {&link_log(), &watchdog_log(), &workbook_log()})
            QVERIFY2(!category->isInfoEnabled() && !category->isDebugEnabled(), category->categoryName());
    const TraceLines trace(
        QStringLiteral("tarvex.link.info=true\ntarvex.watchdog.info=true\ntarvex.log.info=true"));

    Polling p;
    const poll_block* stray = p.schedule.block_at(2);
    QByteArray otherId = reply_of_cycle(stray->start_offset, stray->register_count, 9);
    otherId[0] = char(0x77);
    p.gateway.fault(4, stray->start_offset,
                    Action::replySplit({otherId, normal_reply(p.gateway, stray->start_offset, stray->register_count)}, 50));
    const int silentStart = p.schedule.block_at(3)->start_offset;
    p.gateway.fault(4, silentStart, Action::silent());
    const int malformedStart = p.schedule.block_at(4)->start_offset;
    p.gateway.fault(4, malformedStart, Action::reply(QByteArray::fromHex("0000000000000104")));

    QVERIFY(p.connect());
    const QString logPath = p.w().excel_address->text();
    QVERIFY(p.pollThrough(2));
    QVERIFY(p.tickUntil([&] { return p.requested(silentStart); }));
    p.w().Timer4->fire();
    QVERIFY(p.tickUntil([&] { return p.requested(malformedStart); }));
    QTRY_VERIFY(!p.w().data_recieve);
    p.w().cmdConnect_Click();
    QVERIFY(p.w().close());

    auto logged = [&](const QString& start, const QString& containing = QString()) {
        for (const QString& line : trace.lines())
            if (line.startsWith(start) && line.contains(containing))
                return true;
        qWarning("no line \"%s...%s\" in:\n%s", qPrintable(start), qPrintable(containing),
                 qPrintable(trace.lines().join(QLatin1Char('\n'))));
        return false;
    };
    QVERIFY(logged("tarvex.link: reply dropped, transaction 30464,"));  // 0x7700
    QVERIFY(logged("tarvex.watchdog: expired on page measurements, a poll step given up: link opened again, "
                   "values logged as lost, step skipped"));
    QVERIFY(logged("tarvex.watchdog: framing error on page measurements: the request in flight ends as at a "
                   "time-out"));
    QVERIFY(logged("tarvex.log: workbook named " + logPath));
    QVERIFY(logged("tarvex.log: workbook created"));
    QVERIFY(logged("tarvex.log: save of ", logPath));
    QVERIFY(logged("tarvex.log: saved " + logPath));
}

QTEST_MAIN(ReplyFaultsTest)
#include "test_reply_faults.moc"
