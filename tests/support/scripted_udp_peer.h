#pragma once

// A UDP peer on a loopback address that records the datagrams it receives and
// answers their senders with scripted bytes, either from the socket that
// received them or from a second socket with its own port (a device that
// answers from another port than the one it listens on).

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QUdpSocket;

class ScriptedUdpPeer : public QObject
{
    Q_OBJECT

public:
    enum class From { ListeningSocket, SecondSocket };

    struct Datagram
    {
        QByteArray bytes;
        QHostAddress sender;
        quint16 senderPort = 0;
    };

    explicit ScriptedUdpPeer(QObject *parent = nullptr);

    // Binds to address:port (port 0 picks a free one) and binds the second
    // socket on the same address to a free port. Loopback addresses only.
    // The port is the peer's alone: no other socket can share it while the
    // peer lives.
    bool bind(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    quint16 secondPort() const;
    QHostAddress address() const { return m_address; }

    // Sent to the sender of every datagram received from now on, in order.
    void addAutoReply(const QByteArray &bytes, From from = From::ListeningSocket);
    void clearAutoReplies() { m_autoReplies.clear(); }
    // Starts afresh on the ports it holds: what it received, what waits
    // unread and its auto replies are forgotten.
    void clear();

    void replyTo(const Datagram &datagram, const QByteArray &bytes,
                 From from = From::ListeningSocket);

    const QList<Datagram> &datagrams() const { return m_datagrams; }

signals:
    void datagramReceived(int index);

private:
    void readPending();
    QUdpSocket *socketFor(From from) const;

    QUdpSocket *m_listening;
    QUdpSocket *m_second;
    QHostAddress m_address;
    QList<QPair<QByteArray, From>> m_autoReplies;
    QList<Datagram> m_datagrams;
};
