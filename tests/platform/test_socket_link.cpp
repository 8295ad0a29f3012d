// The socket layer against a real Modbus/TCP server and scripted peers on loopback.
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "support/held_port.h"
#include "support/scripted_raw_server.h"
#include "support/posted_events.h"
#include "support/reconnect_pause.h"
#include "support/scripted_udp_peer.h"
#include "support/simulated_gateway.h"

#include <sys/ioctl.h>

namespace {
QByteArray readRequest(int function, int start, int count)
{
    return QByteArray::fromHex(QString("000000000006 01 %1 %2 %3")
                                   .arg(function, 2, 16, QChar('0'))
                                   .arg(start, 4, 16, QChar('0'))
                                   .arg(count, 4, 16, QChar('0'))
                                   .remove(' ')
                                   .toLatin1());
}

struct Events {
    QList<QByteArray> frames;
    explicit Events(SockMain& socket)
    {
        QObject::connect(&socket, &SockMain::dataArrival, [this, &socket](int bytesTotal) {
            QCOMPARE(bytesTotal, socket.getData().size());
            frames << socket.getData();
        });
    }
};

bool sendByteByByte(SockMain& socket, const QByteArray& bytes)
{
    for (char byte : bytes)
        if (!socket.sendData(QByteArray(1, byte)))
            return false;
    return true;
}

void connectTo(SockMain& socket, quint16 port, const QString& host = "127.0.0.1")
{
    socket.setProtocol(SockMain::Tcp);
    socket.setRemoteHost(host);
    socket.setRemotePort(port);
    socket.connectToRemote();
}

}  // namespace

class SocketLinkTest : public QObject {
    Q_OBJECT
private slots:
    void readSentByteByByteGivesOneEvent();
    void repliesAreFramedByTheirLength();
    void aFloodOfRepliesLeavesTheEventLoopItsTurns();
    void framesAtTheLengthLimits_data();
    void framesAtTheLengthLimits();
    void sendFailsOnClosedOrFailedLink();
    void lostLinkIsReportedOnce();
    void bytesSentWhileConnectingArriveInOrder();
    void connectsArePaced();
    void bytesTheSocketCannotTakeAtOnceArriveInOrder();
    void hostTextIsReadInDecimal();
    void nothingArrivesForAClosedLink();
    void udpDatagramsAndReopen();
};

void SocketLinkTest::readSentByteByByteGivesOneEvent()
{
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    gateway.setInputFloat(0, 230.5f);
    SockMain socket;
    Events events(socket);
    connectTo(socket, gateway.port());
    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    QTRY_COMPARE(events.frames.size(), 1);
    QCOMPARE(events.frames[0], QByteArray::fromHex("00000000000701040443668000"));
    // A later reply on the same link comes after anything more of the first.
    gateway.setInputFloat(2, 1.5f);
    QVERIFY(socket.sendData(readRequest(4, 2, 2)));
    QTRY_VERIFY(events.frames.size() >= 2);
    QCOMPARE(events.frames.mid(1), (QList<QByteArray>{QByteArray::fromHex("0000000000070104043FC00000")}));
}

void SocketLinkTest::repliesAreFramedByTheirLength()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const QByteArray first = ScriptedRawServer::registersReply(4, {0x4366, 0x8000});
    const QByteArray second = ScriptedRawServer::registersReply(4, {1, 2, 3, 4});
    server.enqueue(ScriptedRawServer::Action::replySplit({first.left(3), first.mid(3, 5), first.mid(8)}, 60));
    server.enqueue(ScriptedRawServer::Action::reply(first + second));
    SockMain socket;
    Events events(socket);
    connectTo(socket, server.port());

    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    QTRY_COMPARE(events.frames.size(), 1);
    QCOMPARE(events.frames[0], first);

    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    QTRY_COMPARE(events.frames.size(), 3);
    QCOMPARE(events.frames[1], first);
    QCOMPARE(events.frames[2], second);

    // Far more whole replies at once than one read of the socket takes: the
    // reads cut them anywhere, and each still arrives whole and in order.
    QList<quint16> registers(125);
    QList<QByteArray> burst;
    for (int i = 0; i < 60; ++i) {
        registers[0] = quint16(i);
        burst << ScriptedRawServer::registersReply(4, registers);
    }
    server.enqueue(ScriptedRawServer::Action::reply(burst.join()));
    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 125)));
    QTRY_COMPARE(events.frames.size(), 3 + burst.size());
    QCOMPARE(events.frames.mid(3), burst);
}

// A peer that sends replies faster than they are handled holds the thread
// no longer than one socket event's share: a zero-interval timer started at
// the first of 2000 replies, all in the tool's socket before it reads any,
// runs after that share at most. Each reply still arrives whole and in order;
// a link the timer closes hands over nothing more; a peer that closes right
// after its flood is told lost after the last reply, the link's end as clean
// or as cut short as the flood's end.
void SocketLinkTest::aFloodOfRepliesLeavesTheEventLoopItsTurns()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    SockMain socket;
    Events events(socket);
    std::function<void()> atTimer;
    QObject::connect(&socket, &SockMain::dataArrival, &socket, [&] {
        if (events.frames.size() == 1)
            QTimer::singleShot(0, &socket, [&] { atTimer(); });
    });
    QList<QByteArray> flood;
    for (int i = 0; i < 2000; ++i)
        flood << ScriptedRawServer::registersReply(4, {quint16(i)}, quint16(i));
    // Connects a link and puts the whole flood into its socket, the tool's
    // end reading none of it meanwhile.
    const QByteArray stream = flood.join();
    const auto next_link = [&]() -> QTcpSocket* {
        connectTo(socket, server.serverPort());
        end_reconnect_pause(socket);
        if (!QTest::qWaitFor([&] { return socket.connected() && server.hasPendingConnections(); }))
            return nullptr;
        return server.nextPendingConnection();
    };
    const auto flood_link = [&](QTcpSocket* peer) {
        peer->write(stream);
        while (peer->bytesToWrite() > 0 && peer->waitForBytesWritten(10000)) {
        }
        QTcpSocket* tool = nullptr;
        for (QTcpSocket* candidate : socket.findChildren<QTcpSocket*>())
            if (candidate->state() == QAbstractSocket::ConnectedState)
                tool = candidate;
        int held = 0;
        for (int polls = 0; tool && polls < 100000 && held < stream.size(); ++polls) {
            if (::ioctl(int(tool->socketDescriptor()), FIONREAD, &held) < 0)
                return false;
            QThread::usleep(100);
        }
        return held == stream.size();
    };

    qsizetype handedOverFirst = -1;
    atTimer = [&] { handedOverFirst = events.frames.size(); };
    QTcpSocket* peer = next_link();
    QVERIFY(peer);
    QVERIFY(flood_link(peer));
    QTRY_COMPARE(events.frames.size(), flood.size());
    QVERIFY2(handedOverFirst >= 1 && handedOverFirst <= SockMain::frames_per_event,
             qPrintable(QString("%1 replies were handed over before the timer ran").arg(handedOverFirst)));
    QCOMPARE(events.frames, flood);

    // The timer closes the link between two shares.
    events.frames.clear();
    bool closed = false;
    atTimer = [&] {
        handedOverFirst = events.frames.size();
        socket.close();
        closed = true;
    };
    peer = next_link();
    QVERIFY(peer);
    QVERIFY(flood_link(peer));
    QTRY_VERIFY(closed);
    QVERIFY(handedOverFirst < flood.size());
    // The next link's reply is the first to come after it.
    QTcpSocket* nextPeer = next_link();
    QVERIFY(nextPeer);
    const QByteArray fresh = ScriptedRawServer::registersReply(4, {7, 7}, 7);
    nextPeer->write(fresh);
    QTRY_COMPARE(events.frames.size(), handedOverFirst + 1);
    QVERIFY(posted_events_handled());
    QCOMPARE(events.frames.size(), handedOverFirst + 1);
    QCOMPARE(events.frames.first(handedOverFirst), flood.first(handedOverFirst));
    QCOMPARE(events.frames.last(), fresh);

    atTimer = [] {};
    qsizetype handedOverAtLoss = -1;
    QObject::connect(&socket, &SockMain::linkLost, &socket, [&] { handedOverAtLoss = events.frames.size(); });
    for (const bool cut : {false, true}) {
        events.frames.clear();
        handedOverAtLoss = -1;
        peer = next_link();
        QVERIFY(peer);
        QVERIFY(flood_link(peer));
        if (cut)
            peer->write(flood.first().left(9));
        peer->disconnectFromHost();
        QTRY_VERIFY(handedOverAtLoss >= 0);
        QCOMPARE(handedOverAtLoss, flood.size());
        QCOMPARE(events.frames, flood);
        QCOMPARE(socket.malformedReply(), cut);
    }
}

// Each reply alone in the stream, at and past the lengths a frame may have.
void SocketLinkTest::framesAtTheLengthLimits_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("taken");
    // Only a function whose answer carries no more than its code can be this
    // short: none the tool asks.
    QTest::newRow("shortest") << QByteArray::fromHex("0000000000020141") << true;
    QTest::newRow("longest") << QByteArray::fromHex("0000000000FE0104FB") + QByteArray(251, '\x22') << true;
    QTest::newRow("announces 1 byte") << QByteArray::fromHex("00000000000101") << false;
    QTest::newRow("announces nothing") << QByteArray::fromHex("000000000000") << false;
    QTest::newRow("a byte over the longest") << QByteArray::fromHex("0000000000FF0104") + QByteArray(253, '\x22')
                                             << false;
    QTest::newRow("announces 511 bytes") << QByteArray::fromHex("0000000001FF0104") + QByteArray(300, '\x11')
                                         << false;
    // A length beyond the byte count waits for no more bytes: the head tells it.
    QTest::newRow("a read answer announcing a byte more than it holds")
        << QByteArray::fromHex("000000000008010404 3FC00000") << false;
}

void SocketLinkTest::framesAtTheLengthLimits()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, taken);
    ScriptedRawServer server;
    QVERIFY(server.listen());
    server.enqueue(ScriptedRawServer::Action::reply(reply));
    SockMain socket;
    // As the Modbus link sets it.
    socket.setFrameCheck(modbus::frame_agrees_with_itself);
    Events events(socket);
    QSignalSpy framing(&socket, &SockMain::framingError);
    connectTo(socket, server.port());
    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    if (taken) {
        QTRY_COMPARE(events.frames.size(), 1);
        QCOMPARE(events.frames[0], reply);
        QCOMPARE(socket.remoteHostIP(), QString("127.0.0.1"));
        QCOMPARE(socket.remoteHostPort(), int(server.port()));
        QVERIFY(!socket.malformedReply());
        QVERIFY(socket.sendData(QByteArray(1, '\0')));
    } else {
        QTRY_COMPARE(framing.count(), 1);
        QVERIFY(socket.malformedReply());
        QVERIFY(events.frames.isEmpty());
        QVERIFY(!socket.sendData(QByteArray(1, '\0')));
        QTRY_VERIFY(!server.isClientConnected());
    }
}

// Replies that come while the events wait (a message box is open, say) are
// handed over after it, whole and in order, with their sender.
void SocketLinkTest::sendFailsOnClosedOrFailedLink()
{
    SockMain socket;
    QVERIFY(!socket.sendData(QByteArray(1, '\0')));  // never connected
    QVERIFY(!socket.lastError().isEmpty());

    // A connect that fails is reported at the next send.
    HeldTcpPort refusing;
    QVERIFY(refusing.bind(QHostAddress(QHostAddress::LocalHost)));
    connectTo(socket, refusing.port());
    QTRY_VERIFY(!socket.sendData(QByteArray(1, '\0')));

    // A link the gateway closed fails at once.
    ScriptedRawServer server;
    QVERIFY(server.listen());
    connectTo(socket, server.port());
    QTRY_VERIFY(server.isClientConnected());
    QVERIFY(socket.sendData(QByteArray(1, '\0')));
    server.closeClient();
    QTRY_VERIFY(!socket.sendData(QByteArray(1, '\0')));

    // Close, then a new set-up at once.
    connectTo(socket, server.port());
    socket.close();
    QVERIFY(!socket.sendData(QByteArray(1, '\0')));
    connectTo(socket, server.port());
    QVERIFY(socket.sendData(QByteArray(1, '\0')));
}

void SocketLinkTest::lostLinkIsReportedOnce()
{
    SockMain socket;
    QStringList reports;  // the link's error at each report
    QObject::connect(&socket, &SockMain::linkLost, [&] { reports << socket.lastError(); });

    // Refused, with a request waiting for the connect.
    SimulatedGateway gateway;
    QVERIFY(gateway.refuse());
    connectTo(socket, gateway.port());
    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    QTRY_COMPARE(reports.size(), 1);
    QVERIFY(socket.linkFailed());

    // Closed by the gateway.
    QVERIFY(gateway.start());
    connectTo(socket, gateway.port());
    QVERIFY(!socket.linkFailed());
    QTRY_VERIFY(gateway.isClientConnected());
    gateway.dropConnection();
    QTRY_COMPARE(reports.size(), 2);
    QVERIFY(socket.linkFailed());
    QVERIFY(!socket.malformedReply());

    // Closed by the gateway in the middle of a reply: the reply is a malformed one.
    ScriptedRawServer cutting;
    QVERIFY(cutting.listen());
    cutting.enqueue({{ScriptedRawServer::registersReply(4, {1, 2}).left(9)}, 0, 0, true});
    connectTo(socket, cutting.port());
    QVERIFY(socket.sendData(readRequest(4, 0, 2)));
    QTRY_COMPARE(reports.size(), 3);
    QVERIFY(socket.linkFailed());
    QVERIFY(socket.malformedReply());
    socket.close();
    QVERIFY(!socket.malformedReply());

    // Not for a link closed here, nor for a connect given up before it failed.
    connectTo(socket, gateway.port());
    QTRY_VERIFY(gateway.isClientConnected());
    socket.close();
    QVERIFY(gateway.refuse());
    connectTo(socket, gateway.port());
    socket.close();
    // A last refusal: every report before it has come by then.
    connectTo(socket, gateway.port());
    QTRY_VERIFY(reports.size() >= 4);
    QCOMPARE(reports.size(), 4);
    QVERIFY(!reports.contains(QString()));
}

void SocketLinkTest::bytesSentWhileConnectingArriveInOrder()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SockMain socket;
    connectTo(socket, server.port());
    const QByteArray request = readRequest(3, 512, 20);
    QVERIFY(sendByteByByte(socket, request));  // before the connect has completed
    QVERIFY(sendByteByByte(socket, readRequest(4, 2, 2)));
    QTRY_COMPARE(server.received(), request + readRequest(4, 2, 2));
}

// Every connect is paced: one asked for within a second of the last waits
// for the pause's timer, whose tick the test fires; what is sent meanwhile
// goes out once it is connected, and the socket says when it is.
void SocketLinkTest::connectsArePaced()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    SockMain socket;
    int linksUp = 0;
    QObject::connect(&socket, &SockMain::linkUp, &socket, [&] { ++linksUp; });
    IntervalTimer* pause = socket.findChild<IntervalTimer*>(QStringLiteral("reconnect_pause"));
    QVERIFY(pause);
    connectTo(socket, server.port());
    QVERIFY(!socket.connectPaused());
    QTRY_COMPARE(linksUp, 1);
    QVERIFY(socket.connected());
    QTRY_COMPARE(server.connectionCount(), 1);

    // At once again: the next connect waits what is left of the second.
    socket.connectToRemote();
    QVERIFY(socket.connectPaused());
    QVERIFY(!socket.linkFailed());
    QVERIFY(pause->isEnabled());
    QVERIFY(pause->interval() > 0 && pause->interval() <= SockMain::reconnect_pause_ms);
    QVERIFY(socket.pauseLeftMs() > 0);
    const QByteArray request = readRequest(4, 0, 2);
    QVERIFY(sendByteByByte(socket, request));
    pause->fire();
    QVERIFY(!socket.connectPaused());
    QVERIFY(!pause->isEnabled());
    QTRY_COMPARE(server.received(1), request);
    QCOMPARE(server.connectionCount(), 2);
    QCOMPARE(linksUp, 2);

    // Closing ends a pause and drops what waited.
    socket.connectToRemote();
    QVERIFY(socket.connectPaused());
    QVERIFY(socket.sendData(request));
    socket.close();
    QVERIFY(!pause->isEnabled());
    QVERIFY(!socket.sendData(request));

    // A second after the last connect: at once.
    QTRY_COMPARE(socket.pauseLeftMs(), 0);
    socket.connectToRemote();
    QVERIFY(!socket.connectPaused());
    QTRY_COMPARE(server.connectionCount(), 3);
    QVERIFY(server.received(2).isEmpty());
}

// A send goes to the socket itself while nothing waits in the write buffer,
// and what the socket does not take goes through the buffer: the peer, which
// reads nothing until all is sent, still gets every byte in order.
void SocketLinkTest::bytesTheSocketCannotTakeAtOnceArriveInOrder()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    SockMain socket;
    connectTo(socket, server.serverPort());
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray received;
    const QByteArray first = readRequest(4, 0, 40);
    QVERIFY(socket.sendData(first));
    QTRY_COMPARE((received += peer->readAll()), first);  // connected at both ends

    // Far more than the socket's buffers hold on loopback.
    QByteArray sent = first;
    for (int chunk = 0; chunk < 400; ++chunk) {
        const QByteArray bytes(64 * 1024, char(chunk % 251));
        QVERIFY(socket.sendData(bytes));
        sent += bytes;
    }
    QTRY_VERIFY_WITH_TIMEOUT((received += peer->readAll()).size() >= sent.size(), 60000);
    QVERIFY(received == sent);
}

void SocketLinkTest::hostTextIsReadInDecimal()
{
    QCOMPARE(SockMain::parseDottedDecimal("010.001.000.009"), QHostAddress("10.1.0.9"));
    QCOMPARE(SockMain::parseDottedDecimal("192.168.001.010"), QHostAddress("192.168.1.10"));
    QCOMPARE(SockMain::parseDottedDecimal("0010.0.0.0001"), QHostAddress("10.0.0.1"));
    QVERIFY(SockMain::parseDottedDecimal("256.1.1.1").isNull());
    QVERIFY(SockMain::parseDottedDecimal("00000000000000000000256.1.1.1").isNull());
    QVERIFY(SockMain::parseDottedDecimal("1.2.3").isNull());

    ScriptedRawServer server;
    QVERIFY(server.listen());
    SockMain socket;
    connectTo(socket, server.port(), "127.000.000.001");
    QVERIFY(socket.sendData(QByteArray(1, 'x')));
    QTRY_COMPARE(server.received(), QByteArray(1, 'x'));
}

void SocketLinkTest::nothingArrivesForAClosedLink()
{
    ScriptedRawServer server;
    QVERIFY(server.listen());
    const QByteArray late = ScriptedRawServer::registersReply(4, {1, 2});
    server.enqueue(ScriptedRawServer::Action::replyLate(late, 100));
    SockMain socket;
    Events events(socket);
    connectTo(socket, server.port());
    QVERIFY(sendByteByByte(socket, readRequest(4, 0, 2)));
    QTRY_COMPARE(server.requests().size(), 1);
    socket.close();
    connectTo(socket, server.port());
    // The server's timers run in the order they fall due: the reply to a later
    // request, sent later still, comes after the late reply has gone out.
    const QByteArray later = ScriptedRawServer::registersReply(4, {3, 4});
    server.enqueue(ScriptedRawServer::Action::replyLate(later, 300));
    QVERIFY(sendByteByByte(socket, readRequest(4, 2, 2)));
    QTRY_VERIFY(!events.frames.isEmpty());
    QCOMPARE(events.frames, (QList<QByteArray>{later}));
}

void SocketLinkTest::udpDatagramsAndReopen()
{
    ScriptedUdpPeer peer;
    QVERIFY(peer.bind());
    SockMain::redirectBroadcast(QHostAddress("127.0.0.1"));
    SockMain socket;
    Events events(socket);
    socket.setProtocol(SockMain::Udp);
    socket.setRemoteHost("255.255.255.255");
    socket.setRemotePort(peer.port());
    QVERIFY(socket.sendData(QByteArray(1, 0x44)));
    QTRY_COMPARE(peer.datagrams().size(), 1);
    QCOMPARE(peer.datagrams()[0].bytes, QByteArray(1, 0x44));

    const QByteArray reply("gateway 1\r\n00-11-22-33-44-55\r\n");
    peer.replyTo(peer.datagrams()[0], reply, ScriptedUdpPeer::From::SecondSocket);
    QTRY_COMPARE(events.frames.size(), 1);
    QCOMPARE(events.frames[0], reply);
    QCOMPARE(socket.remoteHostIP(), QString("127.0.0.1"));
    QCOMPARE(socket.remoteHostPort(), int(peer.secondPort()));

    // After a close and reopen, an answer to the old socket is not received.
    const auto old = peer.datagrams()[0];
    socket.close();
    // The old socket's port held meanwhile, so that the new socket is not given it.
    QUdpSocket oldPort;
    QVERIFY(oldPort.bind(QHostAddress::AnyIPv4, old.senderPort, QAbstractSocket::DontShareAddress));
    socket.setProtocol(SockMain::Udp);
    QVERIFY(socket.sendData(QByteArray(170, '\0')));
    QTRY_COMPARE(peer.datagrams().size(), 2);
    peer.replyTo(old, "late", ScriptedUdpPeer::From::ListeningSocket);
    peer.replyTo(peer.datagrams()[1], "fresh", ScriptedUdpPeer::From::ListeningSocket);
    // A later answer to the new socket comes after anything of the old one's.
    peer.replyTo(peer.datagrams()[1], "later", ScriptedUdpPeer::From::ListeningSocket);
    QTRY_VERIFY(events.frames.size() >= 3);
    QCOMPARE(events.frames.mid(1), (QList<QByteArray>{"fresh", "later"}));
    SockMain::redirectBroadcast(QHostAddress());
}

QTEST_MAIN(SocketLinkTest)
#include "test_socket_link.moc"
