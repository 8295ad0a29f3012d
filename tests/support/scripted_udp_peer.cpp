/*
 * Records each datagram that reaches the listening socket and answers its sender with every auto
 * reply, in the order they were added, from the listening or the second socket. Only the listening
 * socket is read on readyRead; the second is only written to, and clear() discards what waits
 * unread on both.
 */
#include "scripted_udp_peer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

ScriptedUdpPeer::ScriptedUdpPeer(QObject *parent)
    : QObject(parent)
    , m_listening(new QUdpSocket(this))
    , m_second(new QUdpSocket(this))
{
    connect(m_listening, &QUdpSocket::readyRead, this, &ScriptedUdpPeer::readPending);
}

bool ScriptedUdpPeer::bind(quint16 port, const QHostAddress &address)
{
    // Checked before either socket is bound, so a non-loopback address leaves both unbound.
    if (!address.isLoopback())
        return false;
    m_address = address;
    // The second socket is bound only once the listening one has bound; either failure gives
    // false.
    return m_listening->bind(address, port, QAbstractSocket::DontShareAddress)
            && m_second->bind(address, 0, QAbstractSocket::DontShareAddress);
}

void ScriptedUdpPeer::clear()
{
    for (QUdpSocket *socket : {m_listening, m_second}) {
        while (socket->hasPendingDatagrams())
            socket->receiveDatagram();
    }
    m_datagrams.clear();
    m_autoReplies.clear();
}

quint16 ScriptedUdpPeer::port() const
{
    return m_listening->localPort();
}

quint16 ScriptedUdpPeer::secondPort() const
{
    return m_second->localPort();
}

void ScriptedUdpPeer::addAutoReply(const QByteArray &bytes, From from)
{
    m_autoReplies.append({bytes, from});
}

QUdpSocket *ScriptedUdpPeer::socketFor(From from) const
{
    return from == From::SecondSocket ? m_second : m_listening;
}

void ScriptedUdpPeer::replyTo(const Datagram &datagram, const QByteArray &bytes, From from)
{
    if (!datagram.sender.isLoopback())
        return; // never answer beyond this machine
    socketFor(from)->writeDatagram(bytes, datagram.sender, datagram.senderPort);
}

void ScriptedUdpPeer::readPending()
{
    while (m_listening->hasPendingDatagrams()) {
        const QNetworkDatagram received = m_listening->receiveDatagram();
        // An invalid datagram is neither recorded nor answered.
        if (!received.isValid())
            continue;
        const Datagram datagram {received.data(), received.senderAddress(),
                                 quint16(received.senderPort())};
        m_datagrams.append(datagram);
        // The index is the datagram's place in datagrams(); the signal goes out before the auto
        // replies do.
        emit datagramReceived(int(m_datagrams.size()) - 1);
        for (const auto &[bytes, from] : m_autoReplies)
            replyTo(datagram, bytes, from);
    }
}
