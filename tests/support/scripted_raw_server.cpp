/*
 * A TCP test server for frames with a 6-byte header whose bytes 4 and 5 give the length of what
 * follows, answered from a queue of scripted actions or else a responder function. The port is
 * held by a HeldTcpPort and given to the QTcpServer as a duplicate descriptor, so refuse() stops
 * accepting without giving the port up. Each accepted socket gets an entry in m_connections whose
 * index names it in signals from then on. readFrom cuts requests from the bytes received, records
 * them and answers each; writeParts sends replies, optionally in timed pieces, and may close
 * afterwards.
 */
#include "scripted_raw_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

ScriptedRawServer::ScriptedRawServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedRawServer::acceptConnections);
}

ScriptedRawServer::~ScriptedRawServer()
{
    refuse();
}

bool ScriptedRawServer::listen(quint16 port, const QHostAddress &address)
{
    // A port already bound at the same address counts as held when the caller asks for any port
    // (0) or for that very one, so listening again after refuse() reuses it instead of binding
    // anew.
    const bool held = m_port.isBound() && m_port.address() == address && (port == 0 || port == m_port.port());
    // Fails when already listening, when a needed bind fails, or when the held port will not
    // listen.
    if (m_server->isListening() || (!held && !m_port.bind(address, port)) || !m_port.listen())
        return false;
    // The server gets a descriptor of its own to close; the port stays ours.
    const int descriptor = ::dup(m_port.descriptor());
    if (descriptor >= 0 && m_server->setSocketDescriptor(descriptor))
        return true;
    // After a failed handover the duplicate is closed and the port goes back to refusing: bound,
    // not listening.
    if (descriptor >= 0)
        ::close(descriptor);
    m_port.refuse();
    return false;
}

void ScriptedRawServer::refuse()
{
    // The server closes only its duplicate; the held port then refuses new connects while staying
    // bound. Client entries stay in the list, so indexes given out earlier remain valid.
    m_server->close();
    m_port.refuse();
    for (Connection &connection : m_connections) {
        if (connection.socket) {
            connection.socket->abort();
            connection.socket->deleteLater();
        }
    }
}

void ScriptedRawServer::setConnectionSlots(int count, int freedAfterMs, bool reset)
{
    // count is how many clients may be connected at once; freedAfterMs is how long a closed
    // client's slot stays taken; reset picks a reset instead of an orderly close for clients
    // turned away.
    m_slots = count;
    m_slotFreedAfterMs = freedAfterMs;
    m_resetBeyondSlots = reset;
}

quint16 ScriptedRawServer::port() const
{
    return m_port.port();
}

void ScriptedRawServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const int index = int(m_connections.size());
        // Every accepted socket gets an index, even one closed at once, so indexes number
        // connections in order of acceptance.
        m_connections.append({socket, {}, 0});
        emit clientConnected(index);
        if (m_closeOnAccept) {
            socket->abort();
            socket->deleteLater();
            emit clientDisconnected(index);
            continue;
        }
        // With count 1, a second client arriving while the first is connected, or within
        // freedAfterMs after it left, is turned away here.
        if (m_slotsTaken >= m_slots) {
            ++m_turnedAway;
            if (m_resetBeyondSlots) {
                // No lingering: the close sends a reset.
                const linger reset{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                socket->abort();
            } else {
                socket->disconnectFromHost();
            }
            socket->deleteLater();
            emit clientDisconnected(index);
            continue;
        }
        ++m_slotsTaken;
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { readFrom(index); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
            socket->deleteLater();
            // The slot frees only after the delay, so a client reconnecting sooner than that is
            // still turned away.
            QTimer::singleShot(m_slotFreedAfterMs, this, [this] { --m_slotsTaken; });
            emit clientDisconnected(index);
        });
    }
}

int ScriptedRawServer::requestLength(const QByteArray &pending) const
{
    // A fixed size cuts requests regardless of content; otherwise the header decides, e.g. bytes
    // 4-5 of 00 06 give a request of 6 + 6 = 12 bytes.
    if (m_fixedRequestSize > 0)
        return pending.size() >= m_fixedRequestSize ? m_fixedRequestSize : 0;
    if (pending.size() < 6)
        return 0;
    const int length = 6 + qFromBigEndian<quint16>(pending.constData() + 4);
    return pending.size() >= length ? length : 0;
}

void ScriptedRawServer::readFrom(int index)
{
    if (!m_connections[index].socket)
        return;
    // received keeps every byte ever read; consumed marks where the next uncut request starts.
    m_connections[index].received += m_connections[index].socket->readAll();

    // Index anew each time: slots connected to our signals may change the list.
    for (;;) {
        const QByteArray pending = m_connections[index].received.mid(m_connections[index].consumed);
        const int length = requestLength(pending);
        // An incomplete request stays in received until more bytes arrive.
        if (length == 0)
            return;
        m_connections[index].consumed += length;
        const QByteArray request = pending.left(length);
        // Kept so that answering() can give replies this request's id.
        m_connections[index].lastTransaction = transactionOf(request);
        m_requests.append({index, request});
        emit requestReceived(int(m_requests.size()) - 1);

        // Script actions are taken one per request, in arrival order, whichever connection sent
        // it; the responder is asked only once the script is empty, and an empty reply sends
        // nothing.
        if (!m_script.isEmpty()) {
            perform(index, m_script.dequeue());
        } else if (m_responder) {
            const QByteArray reply = m_responder(request);
            if (!reply.isEmpty())
                perform(index, Action::reply(reply));
        }
        // A signal handler or an action may have closed the socket.
        if (!m_connections[index].socket)
            return;
    }
}

void ScriptedRawServer::perform(int connection, const Action &action)
{
    // A guarded pointer, so a delayed action finds null once the socket is deleted.
    QPointer<QTcpSocket> socket = m_connections[connection].socket;
    // Ids are filled in now, from the request just read, even when the write itself is delayed.
    const QList<QByteArray> parts = answering(connection, action.parts);
    if (action.delayMs > 0) {
        QTimer::singleShot(action.delayMs, this, [this, socket, action, parts] {
            writeParts(socket, parts, action.msBetween, action.closeAfter);
        });
    } else {
        writeParts(socket, parts, action.msBetween, action.closeAfter);
    }
}

// The parts with the newest request's id, cut where they were cut.
QList<QByteArray> ScriptedRawServer::answering(int connection, const QList<QByteArray> &parts) const
{
    if (!m_copiesTransaction || connection < 0 || connection >= m_connections.size())
        return parts;
    // Parts are joined, rewritten and cut again at their old sizes: parts of 4 and 8 bytes become
    // bytes 0-3 and 4-11 of the rewritten stream, so the split points stay.
    const QByteArray stream = followTransaction(parts.join(), m_connections[connection].lastTransaction);
    QList<QByteArray> cut;
    int at = 0;
    for (const QByteArray &part : parts) {
        cut.append(stream.mid(at, part.size()));
        at += int(part.size());
    }
    return cut;
}

void ScriptedRawServer::writeParts(QPointer<QTcpSocket> socket, QList<QByteArray> parts,
                                   int msBetween, bool closeAfter)
{
    // Each call writes one part and schedules the rest msBetween later, stopping silently once the
    // socket is gone or not connected.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!parts.isEmpty()) {
        socket->write(parts.takeFirst());
        socket->flush();
    }
    if (!parts.isEmpty()) {
        QTimer::singleShot(msBetween, this, [this, socket, parts, msBetween, closeAfter] {
            writeParts(socket, parts, msBetween, closeAfter);
        });
    } else if (closeAfter) {
        socket->disconnectFromHost(); // after the written bytes are out
    }
}

QTcpSocket *ScriptedRawServer::newestSocket() const
{
    // Null when nothing was accepted or the newest connection's socket is already deleted.
    return m_connections.isEmpty() ? nullptr : m_connections.constLast().socket.data();
}

void ScriptedRawServer::sendRaw(const QByteArray &bytes)
{
    sendRaw(bytes, int(m_connections.size()) - 1);
}

void ScriptedRawServer::sendRaw(const QByteArray &bytes, int connection)
{
    if (connection < 0 || connection >= m_connections.size())
        return;
    // An out-of-range index is ignored; one whose socket is gone is skipped by writeParts.
    writeParts(m_connections[connection].socket, answering(connection, {bytes}), 0, false);
}

void ScriptedRawServer::sendSplit(const QList<QByteArray> &parts, int msBetween)
{
    writeParts(newestSocket(), answering(int(m_connections.size()) - 1, parts), msBetween, false);
}

void ScriptedRawServer::closeClient()
{
    if (QTcpSocket *socket = newestSocket())
        socket->disconnectFromHost();
}

bool ScriptedRawServer::isClientConnected() const
{
    const QTcpSocket *socket = newestSocket();
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray ScriptedRawServer::received() const
{
    QByteArray all;
    for (const Connection &connection : m_connections)
        all += connection.received;
    return all;
}

QByteArray ScriptedRawServer::received(int connection) const
{
    return connection >= 0 && connection < m_connections.size()
            ? m_connections[connection].received : QByteArray();
}

// Layout: transaction, protocol 0, length counting unit and function bytes plus data, unit,
// function, data; 4 data bytes give length 6 and a 12-byte frame.
QByteArray ScriptedRawServer::frame(quint8 function, const QByteArray &data,
                                    quint16 transaction, quint8 unit)
{
    QByteArray bytes(7, Qt::Uninitialized);
    qToBigEndian<quint16>(transaction, bytes.data());
    qToBigEndian<quint16>(0, bytes.data() + 2);
    qToBigEndian<quint16>(quint16(2 + data.size()), bytes.data() + 4);
    bytes[6] = char(unit);
    bytes += char(function);
    bytes += data;
    return bytes;
}

QByteArray ScriptedRawServer::exceptionFrame(quint8 function, quint8 code,
                                             quint16 transaction, quint8 unit)
{
    // An exception frame is the function with its high bit set and a single code byte.
    return frame(quint8(function | 0x80), QByteArray(1, char(code)), transaction, unit);
}

QByteArray ScriptedRawServer::registersReply(quint8 function, const QList<quint16> &registers,
                                             quint16 transaction, quint8 unit)
{
    QByteArray data(1 + 2 * registers.size(), Qt::Uninitialized);
    // The byte count precedes the big-endian registers: two registers give count 4 and 5 data
    // bytes.
    data[0] = char(2 * registers.size());
    for (int i = 0; i < registers.size(); ++i)
        qToBigEndian<quint16>(registers[i], data.data() + 1 + 2 * i);
    return frame(function, data, transaction, unit);
}

quint16 ScriptedRawServer::transactionOf(const QByteArray &frame)
{
    // Too short for an id reads as 0, which followTransaction treats as a frame to fill in.
    return frame.size() >= 2 ? qFromBigEndian<quint16>(frame.constData()) : 0;
}

QByteArray ScriptedRawServer::numbered(const QList<QByteArray> &frames, quint16 first)
{
    QByteArray stream;
    for (QByteArray frame : frames) {
        // Frames get consecutive ids from first: first 5 over three frames gives 5, 6 and 7.
        if (frame.size() >= 2)
            qToBigEndian<quint16>(first++, frame.data());
        stream += frame;
    }
    return stream;
}

QByteArray ScriptedRawServer::followTransaction(QByteArray stream, quint16 transaction)
{
    // Steps frame by frame by each header's length; only ids of 0 are replaced, so explicitly
    // numbered frames keep theirs, and a tail under 6 bytes is left as it is.
    for (int at = 0; at + 6 <= stream.size();) {
        if (transactionOf(stream.mid(at, 2)) == 0)
            qToBigEndian<quint16>(transaction, stream.data() + at);
        at += 6 + qFromBigEndian<quint16>(stream.constData() + at + 4);
    }
    return stream;
}

QList<quint16> ScriptedRawServer::floatRegisters(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The float's bits, high word first: 1.0f gives 0x3F80 then 0x0000.
    return {quint16(bits >> 16), quint16(bits & 0xFFFF)};
}
