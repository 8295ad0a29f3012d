#pragma once

// A raw TCP server on 127.0.0.1 (or in a test's own network namespace) for the
// faults a real Modbus server will not produce: exception replies, silence,
// replies split over several TCP segments, two replies in one segment, late
// replies, dropped connections.
//
// It lives in the test's thread and is driven by its event loop. Every byte
// received is recorded per connection. Bytes are cut into requests by the
// Modbus/TCP length field (or by a fixed size, see setFixedRequestSize()); each
// complete request takes the next scripted Action from the queue. With the queue
// empty, the responder (if set) answers, otherwise the server stays silent.
// Direct calls (sendRaw(), sendSplit(), closeClient()) act on the newest
// connection, or on the one named: a late answer goes out on the link its
// request came on, and nowhere once the peer has closed that link.
//
// Replies follow the request's transaction id: every frame the server sends
// that was built with transaction id 0 (the builders' default) goes out with
// the id of the request it answers (for a direct call, the newest request of
// the connection); a frame built with another id keeps it. A server told to
// copy no id (setCopiesTransaction(false)) sends every frame as it was built.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>

#include <functional>

#include "support/held_port.h"

class QTcpServer;
class QTcpSocket;

class ScriptedRawServer : public QObject
{
    Q_OBJECT

public:
    struct Action
    {
        QList<QByteArray> parts; // each in its own write; none: stay silent
        int delayMs = 0;         // before the first part
        int msBetween = 0;       // between parts
        bool closeAfter = false; // close the connection once the parts are out

        static Action reply(const QByteArray &bytes) { return {{bytes}, 0, 0, false}; }
        static Action replyLate(const QByteArray &bytes, int delayMs) { return {{bytes}, delayMs, 0, false}; }
        // The parts leave msBetween apart, so the peer receives them as
        // separate TCP segments.
        static Action replySplit(const QList<QByteArray> &parts, int msBetween) { return {parts, 0, msBetween, false}; }
        static Action silent() { return {}; }
        static Action drop() { return {{}, 0, 0, true}; }
    };

    struct Request
    {
        int connection = 0; // 0-based, in order of acceptance
        QByteArray bytes;
    };

    explicit ScriptedRawServer(QObject *parent = nullptr);
    ~ScriptedRawServer() override;

    // Listens on 127.0.0.1:port, or on `address` (a host of a test's network
    // namespaces); port 0 picks a free one, or the port held since refuse().
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    // Stops listening and closes every connection, as a gateway that goes
    // off. The port stays held, refusing every connect, until listen() takes
    // it up again or the server is gone (support/held_port.h).
    void refuse();
    quint16 port() const;

    void enqueue(const Action &action) { m_script.enqueue(action); }
    void setResponder(std::function<QByteArray(const QByteArray &request)> responder)
    {
        m_responder = std::move(responder);
    }
    // 0 (the default) frames requests by their Modbus/TCP length field.
    void setFixedRequestSize(int bytes) { m_fixedRequestSize = bytes; }
    // Closes every new connection as soon as it is accepted.
    void setCloseOnAccept(bool close) { m_closeOnAccept = close; }
    // Off: frames go out with the id they were built with, 0 for the
    // builders' default, as from a gateway that never copies the request's id.
    void setCopiesTransaction(bool copies) { m_copiesTransaction = copies; }
    // A gateway with `count` connection slots: a connection that finds them
    // all taken is turned away at once, closed or (with `reset`) reset. A
    // slot is freed `freedAfterMs` after its connection has closed.
    void setConnectionSlots(int count, int freedAfterMs, bool reset);
    int freeSlots() const { return m_slots - m_slotsTaken; }
    int turnedAway() const { return m_turnedAway; }

    void sendRaw(const QByteArray &bytes);
    void sendRaw(const QByteArray &bytes, int connection);
    void sendSplit(const QList<QByteArray> &parts, int msBetween);
    void closeClient();

    int connectionCount() const { return int(m_connections.size()); }
    bool isClientConnected() const;
    QByteArray received() const;                // all connections, in order of acceptance
    QByteArray received(int connection) const;
    const QList<Request> &requests() const { return m_requests; }

    // Modbus/TCP frames as a gateway sends them.
    static QByteArray frame(quint8 function, const QByteArray &data,
                            quint16 transaction = 0, quint8 unit = 1);
    static QByteArray exceptionFrame(quint8 function, quint8 code,
                                     quint16 transaction = 0, quint8 unit = 1);
    // Reply to a register read (function 3 or 4): byte count, then the registers.
    static QByteArray registersReply(quint8 function, const QList<quint16> &registers,
                                     quint16 transaction = 0, quint8 unit = 1);
    // Two registers, most significant word first.
    static QList<quint16> floatRegisters(float value);

    static quint16 transactionOf(const QByteArray &frame);
    // The frames of a stream, each one's id replaced: the first gets `first`,
    // the next first + 1, and so on.
    static QByteArray numbered(const QList<QByteArray> &frames, quint16 first);
    // Frames of the stream built with id 0 carry `transaction` instead.
    static QByteArray followTransaction(QByteArray stream, quint16 transaction);

signals:
    void clientConnected(int connection);
    void requestReceived(int index);
    void clientDisconnected(int connection);

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        int consumed = 0; // bytes already cut into requests
        quint16 lastTransaction = 0;
    };

    void acceptConnections();
    void readFrom(int connection);
    int requestLength(const QByteArray &pending) const;
    void perform(int connection, const Action &action);
    QList<QByteArray> answering(int connection, const QList<QByteArray> &parts) const;
    void writeParts(QPointer<QTcpSocket> socket, QList<QByteArray> parts, int msBetween, bool closeAfter);
    QTcpSocket *newestSocket() const;

    HeldTcpPort m_port;
    QTcpServer *m_server;
    QList<Connection> m_connections;
    QList<Request> m_requests;
    QQueue<Action> m_script;
    std::function<QByteArray(const QByteArray &)> m_responder;
    int m_fixedRequestSize = 0;
    bool m_closeOnAccept = false;
    bool m_copiesTransaction = true;
    int m_slots = 1 << 30;
    int m_slotsTaken = 0;
    int m_slotFreedAfterMs = 0;
    bool m_resetBeyondSlots = false;
    int m_turnedAway = 0;
};
