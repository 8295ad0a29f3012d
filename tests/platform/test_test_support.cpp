// Guards the test fixtures themselves, talking to them with plain Qt sockets.

#include "support/held_port.h"
#include "support/scripted_raw_server.h"
#include "support/scripted_udp_peer.h"
#include "support/simulated_gateway.h"
#include "support/simulated_meter.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Timeout in milliseconds for every blocking wait and QTRY poll here that takes one; a wait that
// runs out makes the helper return short, so the following comparison fails instead of the test
// hanging.
constexpr int waitMs = 5000;

QByteArray hex(const char *text)
{
    // QByteArray::fromHex skips characters that are not hex digits, so the spaces in the literals
    // only group fields for the reader.
    return QByteArray::fromHex(text);
}

QByteArray readRequest(quint8 function, quint16 start, quint16 count)
{
    // A 12-byte Modbus TCP read: transaction id 0, protocol 0, length 6 (unit, function and four
    // bytes), unit 1, then start and count high byte first; readRequest(4, 70, 2) gives 00 00 00
    // 00 00 06 01 04 00 46 00 02.
    QByteArray bytes = hex("000000000006 01");
    bytes += char(function);
    bytes += char(start >> 8);
    bytes += char(start & 0xFF);
    bytes += char(count >> 8);
    bytes += char(count & 0xFF);
    return bytes;
}

QByteArray writeRequest(quint16 start, const QList<quint16> &registers)
{
    // The body after the function code: start, register count, byte count (two per register), then
    // each register high byte first; writeRequest(100, {0, 7}) builds 0064 0002 04 0000 0007
    // before framing as function 16.
    QByteArray data(5, Qt::Uninitialized);
    qToBigEndian<quint16>(start, data.data());
    qToBigEndian<quint16>(quint16(registers.size()), data.data() + 2);
    data[4] = char(2 * registers.size());
    for (quint16 value : registers) {
        data += char(value >> 8);
        data += char(value & 0xFF);
    }
    return ScriptedRawServer::frame(16, data);
}

float floatAt(const QByteArray &bytes, int index)
{
    // Reads four bytes high byte first and reinterprets their bits as an IEEE float through
    // memcpy; index 9 is the first data byte of a read reply (7-byte header, function, byte
    // count), so 43668000 there gives 230.5.
    const quint32 bits = qFromBigEndian<quint32>(bytes.constData() + index);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The whole frames among `bytes`, cut by their length fields.
QList<QByteArray> framesIn(const QByteArray &bytes)
{
    // A frame's length field, bytes 4 and 5, counts the bytes after it, so a frame is 6 plus that;
    // a reply with length 7 is 13 bytes, and a partial frame at the end, or fewer than 6 bytes, is
    // left for the next read.
    QList<QByteArray> frames;
    for (int at = 0; bytes.size() - at >= 6;) {
        const int size = 6 + qFromBigEndian<quint16>(bytes.constData() + at + 4);
        if (bytes.size() - at < size)
            break;
        frames.append(bytes.mid(at, size));
        at += size;
    }
    return frames;
}

// Blocking exchange: fine against SimulatedGateway, which serves from its own thread.
QByteArray exchange(QTcpSocket &socket, const QByteArray &request, int replyLength)
{
    // An empty result means the request was not written in time; otherwise reading stops once
    // replyLength bytes have come or a wait times out, so the reply can be shorter, or longer if
    // more arrived together, and callers compare its size or bytes.
    socket.write(request);
    if (!socket.waitForBytesWritten(waitMs))
        return {};
    QByteArray reply;
    while (reply.size() < replyLength && socket.waitForReadyRead(waitMs))
        reply += socket.readAll();
    return reply;
}

bool connectTo(QTcpSocket &socket, quint16 port)
{
    // False both on refusal and on timeout; the refusal tests check error() afterwards to tell
    // them apart.
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(waitMs);
}

// What a meter can show for a measurement, judged from its name alone.
struct Plausible
{
    // Bounds are inclusive on both ends.
    double low;
    double high;
    // Checked by requiring the value to equal its rounding.
    bool whole = false;   // an integer: counts, statuses, clock fields
    // Checked against the value the same measurement showed at the previous second.
    bool counter = false; // never falls
};

// The first rule whose pattern the name matches decides; nullptr for a name no rule knows.
const Plausible *plausibleFor(const QString &name)
{
    // Built once on first call and kept for the program's life, so the returned pointers stay
    // valid. Order matters because the first match wins: "RTC Hour" stops at its own rule before
    // the case-insensitive "hour" counter rule, "VArh" is taken as energy before "^(Watt|VA|VAr)",
    // and "Volts Sum" is placed before "Volt".
    static const std::vector<std::pair<QRegularExpression, Plausible>> rules = [] {
        const auto rule = [](const char *pattern, Plausible plausible) {
            // Every pattern is case-insensitive; the braces fill low and high, with whole and
            // counter left false unless given.
            return std::pair(QRegularExpression(QLatin1String(pattern), QRegularExpression::CaseInsensitiveOption),
                             plausible);
        };
        return std::vector<std::pair<QRegularExpression, Plausible>> {
            rule("Harmonic-\\d+$", {0, 100}),
            rule("THD", {0, 100}),
            rule("overflow count|\\bO[FV] count", {0, 1000, true, true}),
            rule("RTC Minute", {0, 59, true}),
            rule("RTC Hour", {0, 23, true}),
            rule("RTC Day", {1, 7, true}),
            rule("RTC Date", {1, 31, true}),
            rule("RTC Month", {1, 12, true}),
            rule("RTC Year", {2000, 2099, true}),
            rule("RTC Complete Date", {10100, 311299, true}),   // DDMMYY
            rule("RTC Complete Time", {0, 235959, true}),       // HHMMSS
            rule("Timer \\d O(n|ff) Delay", {0, 3600, true}), // seconds
            rule("No\\. of Cycles", {0, 1e6, true}),
            rule("Interrupt", {0, 1e5, true, true}),
            rule("hour", {0, 1e6, false, true}),
            rule("Relay Output \\d Status|Generator status|Phase Indicate", {0, 1, true}),
            rule("Tempreture", {-20, 85}),
            rule("RPM", {0, 4000}),
            rule("Impulse Rate", {1, 1e5}),
            rule("^Freq", {45, 65}),
            rule("^PF", {-1, 1}),
            rule("Phase Angle", {-180, 360}),
            // Demands: of current, or of power (W, VA or var).
            rule("^(Old )?A( \\w+)* ?(Max )?Dem|^(Old )?AMax Dem", {0, 60}),
            rule("Dem", {0, 2e4}),
            rule("Wh|VArh|VAh|^Ah$|Energy", {0, 2e9, false, true}),
            rule("^V ?L ?\\d-\\d", {340, 460}), // between two phases
            rule("^Volts Sum", {600, 780}),
            rule("Volt", {200, 260}),
            rule("^Current Sum", {0, 180}),
            rule("Current|Currrent|^I neutral", {0, 60}),
            rule("^(Watt|VA|VAr)", {-2e4, 2e4}),
        };
    }();
    // Returns a pointer into the static table, never a copy.
    for (const auto &[pattern, plausible] : rules) {
        if (pattern.match(name).hasMatch())
            return &plausible;
    }
    return nullptr;
}

} // namespace

// Lets meter_family serve as a QTest column type and be read back with QFETCH.
Q_DECLARE_METATYPE(meter_family)

class TestTestSupport : public QObject
{
    Q_OBJECT

private slots:
    // QTest runs each slot that has a _data partner once for every row the partner adds.
    void gatewayServesInputFloats_data();
    void gatewayServesInputFloats();
    void gatewayWriteThenReadRoundTrips();
    void gatewayAssemblesRequestSentBytewise();
    void gatewayLogsRequestsAndServesReconnect();
    void gatewayDropsAndStopsWithClientConnected();
    void gatewayRefusesThenServesOnTheSamePort();
    void gatewayOffKeepsItsPort_data();
    void gatewayOffKeepsItsPort();
    void gatewayFaultsTheNthRequest_data();
    void gatewayFaultsTheNthRequest();

    void meterServesEnergyAsIntegers();
    void meterServesAssignedValuesInMappedBlock_data();
    void meterServesAssignedValuesInMappedBlock();
    void meterServesEveryMeasurementByItsUnit_data();
    void meterServesEveryMeasurementByItsUnit();

    void rawServerSplitArrivesInPieces();
    void rawServerTwoRepliesArriveTogether();
    void rawServerFollowsScript();

    void rawServerRepliesFollowTheRequestId();
    void udpPeerAnswersFromBothSockets();
};

void TestTestSupport::gatewayServesInputFloats_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("wireBytes");

    // Each wire value is the float's IEEE bits high byte first; the rows cover offset 0, a
    // negative value and an offset far into the register space.
    QTest::newRow("volts at 0") << 0 << 230.5f << hex("43668000");
    QTest::newRow("negative at 866") << 866 << -1.25f << hex("bfa00000");
    QTest::newRow("high offset") << 10000 << 50.0f << hex("42480000");
}

void TestTestSupport::gatewayServesInputFloats()
{
    QFETCH(int, offset);
    QFETCH(float, value);
    QFETCH(QByteArray, wireBytes);

    // Values are set before start(); port() is only nonzero once the gateway listens.
    SimulatedGateway gateway;
    gateway.setInputFloat(quint16(offset), value);
    QVERIFY(gateway.start());
    QVERIFY(gateway.port() != 0);

    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));
    const QByteArray reply = exchange(client, readRequest(4, quint16(offset), 2), 13);
    // 13 bytes: length 7 (unit, function, byte count 4 and four data bytes), function 4 echoed,
    // then the float's bits.
    QCOMPARE(reply, hex("000000000007 01 04 04") + wireBytes);
    QCOMPARE(floatAt(reply, 9), value);
}

void TestTestSupport::gatewayWriteThenReadRoundTrips()
{
    SimulatedGateway gateway;
    // A preset in another area, read back at the end to show the write landed only where it was
    // sent.
    gateway.setHoldingFloat(6356 + 16, 415.0f);
    QVERIFY(gateway.start());

    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));

    const QList<quint16> registers = ScriptedRawServer::floatRegisters(1.5f);
    // 9520 is 0x2530; the write reply echoes start and quantity and is 12 bytes long.
    QCOMPARE(exchange(client, writeRequest(9520, registers), 12), hex("000000000006 01 10 2530 0002"));
    QCOMPARE(gateway.holdingFloat(9520), 1.5f);
    // The high word of 1.5's bits (3FC00000) sits in the lower register, which the read-back
    // confirms.
    QCOMPARE(gateway.holdingRegister(9520), quint16(0x3FC0));

    const QByteArray readBack = exchange(client, readRequest(3, 9520, 2), 13);
    QCOMPARE(readBack, hex("000000000007 01 03 04 3fc00000"));

    const QByteArray preset = exchange(client, readRequest(3, 6356 + 16, 2), 13);
    QCOMPARE(floatAt(preset, 9), 415.0f);
}

void TestTestSupport::gatewayAssemblesRequestSentBytewise()
{
    SimulatedGateway gateway;
    gateway.setInputFloat(70, 50.0f);
    QVERIFY(gateway.start());
    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));

    const QByteArray request = readRequest(4, 70, 2);
    // All but the last byte go out one at a time, each flushed, so the gateway has to keep the
    // partial request until the last byte, which exchange sends before waiting for the reply.
    for (char byte : request.left(request.size() - 1)) {
        client.write(&byte, 1);
        QVERIFY(client.waitForBytesWritten(waitMs));
    }
    QCOMPARE(exchange(client, request.right(1), 13), hex("000000000007 01 04 04 42480000"));
}

void TestTestSupport::gatewayLogsRequestsAndServesReconnect()
{
    SimulatedGateway gateway;
    // -2 is stored as its two's complement, fffffffe on the wire.
    gateway.setInputInt32(100, -2);
    QVERIFY(gateway.start());

    {
        // The socket is destroyed when this block ends, so the second read comes over a new
        // connection.
        QTcpSocket first;
        QVERIFY(connectTo(first, gateway.port()));
        QCOMPARE(exchange(first, readRequest(4, 100, 2), 13), hex("000000000007 01 04 04 fffffffe"));
        first.disconnectFromHost();
    }

    QTcpSocket second;
    QVERIFY(connectTo(second, gateway.port()));
    // Twenty holding registers: 9 + 40 = 49 bytes.
    QCOMPARE(exchange(second, readRequest(3, 512, 20), 49).size(), 49);
    QCOMPARE(gateway.connectionCount(), 2);

    // The log keeps both requests in the order sent, across both connections, with the unit,
    // function, start and count they carried.
    const std::vector<SimulatedGateway::Request> expected {{1, 4, 100, 2}, {1, 3, 512, 20}};
    QVERIFY(gateway.requests() == expected);
}

void TestTestSupport::gatewayDropsAndStopsWithClientConnected()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());

    QTcpSocket dropped;
    QVERIFY(connectTo(dropped, gateway.port()));
    // The client's connect can finish before the gateway's thread has taken the connection, hence
    // the polling.
    QTRY_VERIFY(gateway.isClientConnected());
    gateway.dropConnection();
    // The close may already have been seen, or it is still on its way.
    QVERIFY(dropped.state() == QAbstractSocket::UnconnectedState || dropped.waitForDisconnected(waitMs));

    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));
    // After a drop the gateway still accepts, and the count includes the dropped link.
    QTRY_COMPARE(gateway.connectionCount(), 2);

    gateway.stop();
    QVERIFY(!gateway.isRunning());
    // stop() closes a connected client as well.
    if (client.state() == QAbstractSocket::ConnectedState)
        QVERIFY(client.waitForDisconnected(waitMs));
}

void TestTestSupport::gatewayFaultsTheNthRequest_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("exception");
    // The reply bytes from offset 7 on: function and echo, or the exception function 0x90 (16 with
    // the error bit) and its code.
    QTest::addColumn<QByteArray>("firstAnswer"); // bytes 7 on of the first write's reply; empty: none
    QTest::addColumn<bool>("firstWritten");
    const QByteArray echo = hex("10 0064 0002");
    // 600000 ms holds a reply far longer than the test waits, so in effect it only comes when
    // released.
    QTest::newRow("delayed") << 600000 << false << 0 << echo << true;
    QTest::newRow("dropped") << 0 << true << 0 << QByteArray() << true;
    QTest::newRow("refused") << 0 << false << 4 << hex("90 04") << false;
    // Delayed and refused together: the exception reply is held back too.
    QTest::newRow("refused late") << 600000 << false << 3 << hex("90 03") << false;
}

// Two writes and a read, the first write faulted: what arrives, in which
// order, and what the registers hold.
void TestTestSupport::gatewayFaultsTheNthRequest()
{
    QFETCH(int, delayMs);
    QFETCH(bool, drop);
    QFETCH(int, exception);
    QFETCH(QByteArray, firstAnswer);
    QFETCH(bool, firstWritten);
    SimulatedGateway gateway;
    // The rows' expectations show the fault hits the first function-16 request of the link.
    gateway.addFault({16, 1, delayMs, drop, quint8(exception)});
    QVERIFY(gateway.start());
    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));

    // Three requests in one write with transaction ids 1, 2 and 3, so the gateway receives them
    // back to back.
    client.write(ScriptedRawServer::numbered(
        {writeRequest(100, {0, 7}), writeRequest(102, {0, 9}), readRequest(3, 100, 4)}, 1));
    // The reply to the read is the last of those that are not held back.
    const bool firstHeld = delayMs > 0 || drop;
    QByteArray received;
    QList<QByteArray> replies;
    while (replies.size() < (firstHeld ? 2 : 3) && client.waitForReadyRead(waitMs))
        replies = framesIn(received += client.readAll());
    QCOMPARE(replies.size(), firstHeld ? 2 : 3);
    QList<quint16> order;
    for (const QByteArray &reply : replies)
        order.append(ScriptedRawServer::transactionOf(reply));
    QCOMPARE(order, firstHeld ? QList<quint16>({2, 3}) : QList<quint16>({1, 2, 3}));
    if (!firstHeld)
        QCOMPARE(replies[0].mid(7), firstAnswer);
    // The read covers registers 100 to 103; the second write always lands, and the first lands
    // only where firstWritten, so a delayed write is applied even though its reply waits.
    QCOMPARE(replies.last().mid(9), hex(firstWritten ? "0000 0007 0000 0009" : "0000 0000 0000 0009"));
    // Every request is logged, including one whose reply is held or dropped.
    QCOMPARE(gateway.requests().size(), std::size_t(3));

    // Released, a delayed reply comes; a dropped one never does.
    gateway.releaseDelayedReplies();
    // Once released, the held reply comes last, with id 1, after the replies to 2 and 3.
    if (delayMs > 0) {
        while (replies.size() < 3 && client.waitForReadyRead(waitMs))
            replies = framesIn(received += client.readAll());
        QCOMPARE(replies.size(), 3);
        QCOMPARE(ScriptedRawServer::transactionOf(replies[2]), quint16(1));
        QCOMPARE(replies[2].mid(7), firstAnswer);
    } else {
        // In the dropped and refused rows the same connection still answers, so a dropped reply
        // does not close the link.
        const QByteArray next = exchange(client, ScriptedRawServer::numbered({readRequest(3, 100, 2)}, 4), 13);
        QCOMPARE(ScriptedRawServer::transactionOf(next), quint16(4));
    }
}

void TestTestSupport::meterServesEnergyAsIntegers()
{
    SimulatedGateway gateway;
    // A meter attached to the gateway; it serves its values through the gateway's registers.
    SimulatedMeter meter(gateway, 1502);
    QVERIFY(gateway.start());
    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));

    const auto energyList = [&] {
        const int count = SimulatedMeter::energyValues;
        // energyValues 32-bit integers, two registers each: 9 + 4 * count bytes; a reply of
        // another size yields an empty list, which fails the size comparison.
        const QByteArray reply = exchange(client, readRequest(4, SimulatedMeter::firstEnergyRegister, quint16(2 * count)),
                                          9 + 4 * count);
        QList<qint32> values;
        for (int i = 0; i < count && reply.size() == 9 + 4 * count; ++i)
            values.append(qFromBigEndian<qint32>(reply.constData() + 9 + 4 * i));
        return values;
    };
    const QList<qint32> first = energyList();
    QCOMPARE(first.size(), SimulatedMeter::energyValues);
    // Counters of a sensible size, as the list shows 32-bit integers: the bits
    // of a float would read as about a thousand million.
    for (qint32 value : first)
        QVERIFY2(value >= 0 && value < 100000000, qPrintable(QString::number(value)));
    QVERIFY(first.first() > 0); // "Active Energy Import"

    // Moves the meter to second 60; import energy has to have grown by then.
    meter.update(60);
    const QList<qint32> later = energyList();
    QCOMPARE(later.size(), first.size());
    QVERIFY(later.first() > first.first());
}

void TestTestSupport::meterServesAssignedValuesInMappedBlock_data()
{
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("assignments");
    QTest::newRow("block at 512") << int(SimulatedMeter::mappedBlock) << int(SimulatedMeter::assignments);
    QTest::newRow("block at 1024 (DR62XX)") << int(SimulatedMeter::secondMappedBlock)
                                            << int(SimulatedMeter::secondAssignments);
}

void TestTestSupport::meterServesAssignedValuesInMappedBlock()
{
    QFETCH(int, block);
    QFETCH(int, assignments);
    SimulatedGateway gateway;
    SimulatedMeter meter(gateway, 1502);
    QVERIFY(gateway.start());
    QTcpSocket client;
    QVERIFY(connectTo(client, gateway.port()));

    // Forty registers, twenty four-byte values: 9 + 80 = 89 bytes.
    const auto mappedBlock = [&] { return exchange(client, readRequest(4, quint16(block), 40), 89); };
    const auto measurement = [&](quint16 offset) { return exchange(client, readRequest(4, offset, 2), 13).mid(9); };

    // As the meter starts: slot k names the measurement at offset 2k.
    QByteArray values = mappedBlock();
    QCOMPARE(values.size(), 89);
    for (int slot = 0; slot < SimulatedMeter::mappedValues; ++slot)
        QCOMPARE(values.mid(9 + 4 * slot, 4), measurement(quint16(2 * slot)));

    // The operator assigns other measurements, one of them twice; the values
    // have moved on since.
    QList<quint16> assigned;
    for (int slot = 0; slot < SimulatedMeter::mappedValues; ++slot)
        assigned.append(quint16(0x0046 - 2 * slot));
    // Slot 19 takes 0x46 again, so one measurement fills two slots.
    assigned[19] = 0x0046;
    // The assignment write is answered with its 12-byte echo.
    QCOMPARE(exchange(client, writeRequest(quint16(assignments), assigned), 12).size(), 12);
    // The values change after the assignment, so the block has to follow the live values, not
    // those at assignment time.
    meter.update(7);
    values = mappedBlock();
    QCOMPARE(values.size(), 89);
    for (int slot = 0; slot < SimulatedMeter::mappedValues; ++slot)
        QCOMPARE(values.mid(9 + 4 * slot, 4), measurement(assigned[slot]));
    // 0x46 is offset 70, the frequency, which should read near 50.
    QVERIFY(qAbs(floatAt(values, 9) - 50.0f) < 1.0f); // slot 0: the frequency
}

void TestTestSupport::meterServesEveryMeasurementByItsUnit_data()
{
    QTest::addColumn<meter_family>("family");
    QTest::newRow("base") << meter_family::family_base;
    QTest::newRow("NewQM") << meter_family::family_NewQM;
    QTest::newRow("family 1") << meter_family::family_1;
    QTest::newRow("family 2") << meter_family::family_2;
    QTest::newRow("DR62XX") << meter_family::family_DR62XX;
}

void TestTestSupport::meterServesEveryMeasurementByItsUnit()
{
    QFETCH(meter_family, family);
    SimulatedGateway gateway;
    SimulatedMeter meter(gateway, 1502, family);

    struct Measurement
    {
        // Points into the catalogue, which stays alive for the whole test.
        const catalogue_entry *entry;
        const Plausible *plausible;
        bool integer; // the long-format energy list
        // Starts far below any value, so a counter's first check always passes.
        double last = -1e300;
    };
    std::vector<Measurement> measurements;
    // Filler entries are skipped. A name no rule knows fails the test with that name; QVERIFY2
    // inside the lambda only leaves the lambda, hence the currentTestFailed check afterwards.
    const auto add = [&](const register_catalogue &catalogue, bool integer) {
        for (const catalogue_entry &entry : catalogue.entries()) {
            if (entry.is_filler())
                continue;
            const Plausible *plausible = plausibleFor(entry.list_name);
            QVERIFY2(plausible, qPrintable(QStringLiteral("no unit known for \"%1\"").arg(entry.list_name)));
            measurements.push_back({&entry, plausible, integer});
        }
    };
    add(catalogue_of(family), false);
    // Only DR62XX adds the harmonics and the long-format energy list.
    if (family == meter_family::family_DR62XX) {
        add(harmonics_catalogue(), false);
        add(long_energy_catalogue(), true);
    }
    if (QTest::currentTestFailed())
        return;

    // Seconds over three days, across whole minutes, hours and midnights.
    for (int second : {0, 1, 2, 59, 60, 61, 3599, 3600, 3601, 7919, 57599, 57600, 86399, 86400, 86401, 100003,
                       259199, 259200}) {
        meter.update(second);
        for (Measurement &measurement : measurements) {
            const quint16 offset = measurement.entry->register_offset;
            // Long-format energy is read as a signed integer; every other measurement reinterprets
            // the same 32 bits as a float.
            const double value = measurement.integer ? double(gateway.inputInt32(offset))
                                                     : double(std::bit_cast<float>(gateway.inputInt32(offset)));
            const Plausible &plausible = *measurement.plausible;
            const QString where = QStringLiteral("\"%1\" at second %2: %3")
                                          .arg(measurement.entry->list_name)
                                          .arg(second)
                                          .arg(value, 0, 'g', 10);
            QVERIFY2(value >= plausible.low && value <= plausible.high, qPrintable(where));
            // A non-integer passes the range check but fails here when the rule is whole.
            QVERIFY2(!plausible.whole || value == std::round(value), qPrintable(where));
            QVERIFY2(!plausible.counter || value >= measurement.last, qPrintable(where + QStringLiteral(" fell")));
            measurement.last = value;
        }
    }
}

void TestTestSupport::gatewayRefusesThenServesOnTheSamePort()
{
    SimulatedGateway gateway;
    // Refusing before any start still reserves a port but does not run.
    QVERIFY(gateway.refuse());
    const quint16 port = gateway.port();
    QVERIFY(port != 0);
    QVERIFY(!gateway.isRunning());
    QTcpSocket refused;
    QVERIFY(!connectTo(refused, port));
    // Refused, not timed out: nothing accepts on the port, though it is taken.
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    QVERIFY(gateway.start());
    // A plain start() after refuse() keeps the reserved port.
    QCOMPARE(gateway.port(), port);
    QTcpSocket served;
    QVERIFY(connectTo(served, port));
    QCOMPARE(exchange(served, readRequest(4, 0, 2), 13).size(), 13);

    // Gone with a client connected, then back on the same port.
    QVERIFY(gateway.refuse());
    QCOMPARE(gateway.port(), port);
    QVERIFY(served.state() == QAbstractSocket::UnconnectedState || served.waitForDisconnected(waitMs));
    QTcpSocket refusedAgain;
    QVERIFY(!connectTo(refusedAgain, port));
    // start(port) takes the port back explicitly; the connection count covers both served clients.
    QVERIFY(gateway.start(port));
    QTcpSocket servedAgain;
    QVERIFY(connectTo(servedAgain, port));
    QCOMPARE(exchange(servedAgain, readRequest(4, 0, 2), 13).size(), 13);
    QCOMPARE(gateway.connectionCount(), 2);
}

void TestTestSupport::gatewayOffKeepsItsPort_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::newRow("scripted server refusing") << "scripted";
    QTest::newRow("simulated gateway stopped") << "stopped";
    QTest::newRow("simulated gateway refusing") << "refusing";
}

// A gateway taken off keeps its port, a link it closed still in TIME-WAIT
// there: a connect is refused, no other socket can take the port, with
// address reuse or without, and the gateway listens there again.
void TestTestSupport::gatewayOffKeepsItsPort()
{
    QFETCH(QString, gateway);
    // One body for three ways of taking a gateway off; the scripted server and the simulated
    // gateway are both built, but only one is used.
    const bool scripted = gateway == "scripted";
    ScriptedRawServer server;
    SimulatedGateway simulated;
    QVERIFY(scripted ? server.listen() : simulated.start());
    const quint16 port = scripted ? server.port() : simulated.port();
    // The two fixtures differ in type, so each step picks the one in use.
    const auto clientConnected = [&] { return scripted ? server.isClientConnected() : simulated.isClientConnected(); };

    QTcpSocket closed;
    QVERIFY(connectTo(closed, port));
    QTRY_VERIFY(clientConnected());
    // The server side closes, which leaves it in TIME-WAIT on its port.
    if (scripted)
        server.closeClient();
    else
        simulated.dropConnection();
    QVERIFY(closed.state() == QAbstractSocket::UnconnectedState || closed.waitForDisconnected(waitMs));

    if (scripted)
        server.refuse();
    else if (gateway == "stopped")
        simulated.stop();
    else
        QVERIFY(simulated.refuse());
    QTcpSocket refused;
    QVERIFY(!connectTo(refused, port));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
    // Listening on loopback or on any IPv4 address both have to fail.
    QTcpServer stranger; // binds with address reuse
    QVERIFY(!stranger.listen(QHostAddress::LocalHost, port));
    QVERIFY(!stranger.listen(QHostAddress::AnyIPv4, port));
    HeldTcpPort other;
    // A plain bound socket cannot take the port either.
    QVERIFY(!other.bind(QHostAddress(QHostAddress::LocalHost), port));

    // The same fixture listens on the kept port again and takes a new client.
    QVERIFY(scripted ? server.listen(port) : simulated.start(port));
    QCOMPARE(scripted ? server.port() : simulated.port(), port);
    QTcpSocket served;
    QVERIFY(connectTo(served, port));
    QTRY_VERIFY(clientConnected());
}

void TestTestSupport::rawServerSplitArrivesInPieces()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    QSignalSpy readyReads(&client, &QTcpSocket::readyRead);
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QTRY_VERIFY(server.isClientConnected());

    const QByteArray reply = ScriptedRawServer::registersReply(4, ScriptedRawServer::floatRegisters(230.0f));
    // Three pieces: the first 5 bytes, the next 4, then the rest, spaced out by the 100 argument;
    // more than one readyRead shows they arrived separately.
    server.sendSplit({reply.left(5), reply.mid(5, 4), reply.mid(9)}, 100);
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(reply.size()), waitMs);
    QVERIFY(readyReads.count() > 1);
    QCOMPARE(client.readAll(), reply);
}

void TestTestSupport::rawServerTwoRepliesArriveTogether()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    QTcpSocket client;
    QSignalSpy readyReads(&client, &QTcpSocket::readyRead);
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QTRY_VERIFY(server.isClientConnected());

    // Thirteen bytes of reply followed by a 9-byte exception frame, function 4 with the error bit
    // (0x84) and code 2.
    const QByteArray first = ScriptedRawServer::registersReply(4, {1, 2});
    const QByteArray second = ScriptedRawServer::exceptionFrame(4, 2);
    server.sendRaw(first + second);
    QTRY_COMPARE(client.bytesAvailable(), qint64(first.size() + second.size()));
    // Sent in one write, both frames arrive with a single readyRead.
    QCOMPARE(readyReads.count(), 1);
    QCOMPARE(client.readAll(), hex("000000000007 01 04 04 00010002 000000000003 01 84 02"));
}

void TestTestSupport::rawServerFollowsScript()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const QByteArray exception = ScriptedRawServer::exceptionFrame(3, 0x0B);
    // Each complete request takes the next action in order; once they are used up, the responder
    // answers.
    server.enqueue(ScriptedRawServer::Action::reply(exception));
    server.enqueue(ScriptedRawServer::Action::silent());
    server.enqueue(ScriptedRawServer::Action::drop());
    // The responder echoes each request unchanged.
    server.setResponder([](const QByteArray &request) { return request; });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(waitMs));

    // The request comes in two pieces: the reply waits for all 12 bytes.
    const QByteArray request = readRequest(3, 6004, 2);
    // Seven bytes are only the header: the server holds them as received but counts no request
    // yet.
    client.write(request.left(7));
    QTRY_COMPARE(server.received(), request.left(7));
    QVERIFY(server.requests().isEmpty());
    client.write(request.mid(7));
    QTRY_COMPARE(client.bytesAvailable(), qint64(exception.size()));
    QCOMPARE(client.readAll(), exception);

    // The silent action logs the second request but sends nothing back.
    client.write(request);
    QTRY_COMPARE(server.requests().size(), 2);

    // The drop action closes the connection without a byte of reply.
    client.write(request);
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(client.bytesAvailable(), qint64(0));

    // Script used up: the next connection gets the responder's echo.
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(next.waitForConnected(waitMs));
    const QByteArray write = writeRequest(512, {0, 2, 4});
    next.write(write);
    QTRY_COMPARE(next.bytesAvailable(), qint64(write.size()));
    QCOMPARE(next.readAll(), write);

    QCOMPARE(server.connectionCount(), 2);
    // received(i) holds every byte of connection i, zero-based: the three requests of the first
    // link.
    QCOMPARE(server.received(0), request + request + request);
    QCOMPARE(server.received(1), write);
    QCOMPARE(server.requests().constLast().connection, 1);
}

void TestTestSupport::rawServerRepliesFollowTheRequestId()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const QByteArray answer = ScriptedRawServer::registersReply(3, {1, 2});
    // An exception frame built with its own id 0x0042.
    const QByteArray ownId = ScriptedRawServer::exceptionFrame(3, 2, 0x0042);
    // The first answer is cut inside its header, and the second piece carries the rest, the own-id
    // frame and a second answer.
    server.enqueue(ScriptedRawServer::Action::replySplit({answer.left(4), answer.mid(4) + ownId + answer}, 20));
    server.setResponder([&](const QByteArray &) { return answer; });

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(waitMs));
    QByteArray request = readRequest(3, 6004, 2);
    // Overwrites the transaction id, the first two bytes, with 0x1234.
    qToBigEndian<quint16>(0x1234, request.data());
    client.write(request);
    // Frames built with id 0 carry the request's id, one built with its own keeps it.
    const QByteArray expected = ScriptedRawServer::numbered({answer}, 0x1234) + ownId
            + ScriptedRawServer::numbered({answer}, 0x1234);
    QTRY_COMPARE(client.bytesAvailable(), qint64(expected.size()));
    QCOMPARE(client.readAll(), expected);

    // The script is used up, so this request gets the responder's answer under the new id.
    qToBigEndian<quint16>(0x1235, request.data());
    client.write(request);
    QTRY_COMPARE(client.bytesAvailable(), qint64(answer.size()));
    QCOMPARE(client.readAll(), ScriptedRawServer::numbered({answer}, 0x1235));
    // A direct send follows the newest request.
    server.sendRaw(answer);
    QTRY_COMPARE(client.bytesAvailable(), qint64(answer.size()));
    QCOMPARE(client.readAll(), ScriptedRawServer::numbered({answer}, 0x1235));
}

void TestTestSupport::udpPeerAnswersFromBothSockets()
{
    ScriptedUdpPeer peer;
    QVERIFY(peer.bind());
    // The peer has two sockets on different ports.
    QVERIFY(peer.port() != peer.secondPort());
    // Without From, the reply goes from the first socket; the second is sent from the other
    // socket, and one datagram sets off both.
    peer.addAutoReply("first");
    peer.addAutoReply("second", ScriptedUdpPeer::From::SecondSocket);

    QUdpSocket client;
    QVERIFY(client.bind(QHostAddress::LocalHost, 0));
    client.writeDatagram(QByteArray("hello"), QHostAddress::LocalHost, peer.port());

    QList<QNetworkDatagram> answers;
    // The lambda drains every pending datagram on each poll until both answers are in, whatever
    // their order of arrival.
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (client.hasPendingDatagrams())
                    answers.append(client.receiveDatagram());
                return answers.size() == 2;
            }(),
            waitMs);

    QCOMPARE(peer.datagrams().size(), 1);
    QCOMPARE(peer.datagrams().constFirst().bytes, QByteArray("hello"));
    // The peer records the sender's port, here the client's bound port.
    QCOMPARE(peer.datagrams().constFirst().senderPort, client.localPort());

    QCOMPARE(answers[0].data(), QByteArray("first"));
    QCOMPARE(answers[0].senderPort(), int(peer.port()));
    QCOMPARE(answers[1].data(), QByteArray("second"));
    QCOMPARE(answers[1].senderPort(), int(peer.secondPort()));
    QVERIFY(answers[1].senderAddress().isLoopback());
}

// Runs without a GUI application; the event loop QTRY and QSignalSpy need still runs.
QTEST_GUILESS_MAIN(TestTestSupport)
#include "test_test_support.moc"
