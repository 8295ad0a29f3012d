#include "platform/socket_link.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUdpSocket>

#include "platform/event_gate.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {
QHostAddress& broadcastRedirect()
{
    static QHostAddress target;
    return target;
}
}  // namespace

SockMain::SockMain(QObject* parent) : QObject(parent)
{
    setObjectName("sockMain");
}

SockMain::~SockMain() { close(); }

void SockMain::redirectBroadcast(const QHostAddress& target) { broadcastRedirect() = target; }

QHostAddress SockMain::parseDottedDecimal(const QString& text)
{
    static const QRegularExpression dotted(R"(^\s*(\d+)\.(\d+)\.(\d+)\.(\d+)\s*$)");
    const auto match = dotted.match(text);
    if (!match.hasMatch())
        return {};
    quint32 address = 0;
    for (int i = 1; i <= 4; ++i) {
        // Leading zeros are only padding: "0010" is 10.
        QString digits = match.captured(i);
        while (digits.size() > 1 && digits.front() == QLatin1Char('0'))
            digits.remove(0, 1);
        const int octet = digits.size() <= 3 ? digits.toInt() : 256;
        if (octet > 255)
            return {};
        address = (address << 8) | quint32(octet);
    }
    return QHostAddress(address);
}

QHostAddress SockMain::resolvedTarget() const
{
    QHostAddress target = parseDottedDecimal(remoteHost_);
    if (target.isNull())
        target = QHostAddress(remoteHost_);
    if (target == QHostAddress(QHostAddress::Broadcast) && !broadcastRedirect().isNull())
        return broadcastRedirect();
    return target;
}

void SockMain::setProtocol(int protocol)
{
    if (protocol == protocol_)
        return;
    close();
    protocol_ = protocol == Udp ? Udp : Tcp;
}

void SockMain::connectToRemote()
{
    if (protocol_ != Tcp)
        return;
    close();
    tcp_ = new QTcpSocket(this);
    tcpState_ = TcpState::Connecting;
    const quint64 generation = generation_;
    connect(tcp_, &QTcpSocket::connected, this, [this, generation] {
        if (generation != generation_)
            return;
        tcpState_ = TcpState::Connected;
        if (!pendingSend_.isEmpty()) {
            tcp_->write(pendingSend_);
            tcp_->flush();
            pendingSend_.clear();
        }
    });
    connect(tcp_, &QTcpSocket::errorOccurred, this, [this, generation](QAbstractSocket::SocketError) {
        if (generation != generation_)
            return;
        lastError_ = tcp_->errorString();
        pendingSend_.clear();
        if (tcpState_ != TcpState::Failed) {
            tcpState_ = TcpState::Failed;
            reportLinkLost();
        }
    });
    connect(tcp_, &QTcpSocket::disconnected, this, [this, generation] {
        if (generation != generation_)
            return;
        if (lastError_.isEmpty())
            lastError_ = QStringLiteral("connection closed by the gateway");
        if (tcpState_ != TcpState::Failed) {
            tcpState_ = TcpState::Failed;
            reportLinkLost();
        }
    });
    connect(tcp_, &QTcpSocket::readyRead, this, &SockMain::onTcpReadyRead);

    const QHostAddress address = parseDottedDecimal(remoteHost_);
    lastError_.clear();
    if (!address.isNull())
        tcp_->connectToHost(address, quint16(remotePort_));
    else
        tcp_->connectToHost(remoteHost_, quint16(remotePort_));
}

void SockMain::close()
{
    ++generation_;
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_->deleteLater();
        tcp_ = nullptr;
    }
    if (udp_) {
        udp_->disconnect(this);
        udp_->close();
        udp_->deleteLater();
        udp_ = nullptr;
    }
    tcpState_ = TcpState::Closed;
    pendingSend_.clear();
    stream_.clear();
}

bool SockMain::sendData(const QByteArray& bytes)
{
    if (protocol_ == Udp) {
        if (!udp_) {
            udp_ = new QUdpSocket(this);
            if (!udp_->bind(QHostAddress::AnyIPv4, 0)) {
                lastError_ = udp_->errorString();
                return false;
            }
            connect(udp_, &QUdpSocket::readyRead, this, &SockMain::onUdpReadyRead);
        }
        const QHostAddress target = resolvedTarget();
        if (target.isNull() || udp_->writeDatagram(bytes, target, quint16(remotePort_)) != bytes.size()) {
            lastError_ = target.isNull() ? QStringLiteral("invalid remote host") : udp_->errorString();
            return false;
        }
        return true;
    }
    switch (tcpState_) {
    case TcpState::Closed:
        lastError_ = QStringLiteral("not connected");
        return false;
    case TcpState::Failed:
        if (lastError_.isEmpty())
            lastError_ = QStringLiteral("connection failed");
        return false;
    case TcpState::Connecting:
        pendingSend_.append(bytes);
        return true;
    case TcpState::Connected: {
        const qint64 sent = sendDirect(bytes);
        if (sent == bytes.size())
            return true;
        // What the socket did not take at once goes through Qt's write buffer,
        // which also reports a link that has failed.
        const QByteArray rest = bytes.mid(sent);
        if (tcp_->write(rest) != rest.size()) {
            lastError_ = tcp_->errorString();
            return false;
        }
        tcp_->flush();
        return true;
    }
    }
    return false;
}

qint64 SockMain::sendDirect(const QByteArray& bytes)
{
    // Only while nothing waits in Qt's write buffer, so that the bytes keep
    // their order.
    if (!tcp_ || tcp_->bytesToWrite() > 0)
        return 0;
    const qintptr descriptor = tcp_->socketDescriptor();
    if (descriptor < 0)
        return 0;
    ssize_t sent;
    do
        sent = ::send(int(descriptor), bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent > 0 ? qint64(sent) : 0;
}

void SockMain::onTcpReadyRead()
{
    if (!tcp_)
        return;
    // From the socket's buffer straight onto the end of the stream.
    if (const qint64 available = tcp_->bytesAvailable(); available > 0) {
        const qsizetype kept = stream_.size();
        stream_.resize(kept + available);
        const qint64 got = tcp_->read(stream_.data() + kept, available);
        stream_.resize(kept + std::max<qint64>(got, 0));
    }
    while (stream_.size() >= 6) {
        const int announced = (quint8(stream_[4]) << 8) | quint8(stream_[5]);
        const int frameBytes = 6 + announced;
        if (announced < 2 || frameBytes > max_frame_bytes) {
            lastError_ = QStringLiteral("malformed reply from the gateway");
            dropLink();
            EventGate::instance().deliver(nullptr, [this] { emit framingError(); });
            return;
        }
        if (stream_.size() < frameBytes)
            return;
        QByteArray frame;
        if (stream_.size() == frameBytes) {
            frame.swap(stream_);  // the stream holds one whole reply: handed over as it is
        } else {
            frame = stream_.left(frameBytes);
            stream_.remove(0, frameBytes);
        }
        deliver(frame, tcp_->peerAddress(), tcp_->peerPort());
        if (!tcp_)
            return;
    }
}

void SockMain::dropLink()
{
    ++generation_;
    stream_.clear();
    pendingSend_.clear();
    if (tcp_) {
        tcp_->disconnect(this);
        tcp_->abort();
        tcp_->deleteLater();
        tcp_ = nullptr;
    }
    tcpState_ = TcpState::Failed;
}

void SockMain::reportLinkLost()
{
    // Out of the socket's own signal: the handler may close and reopen it.
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            EventGate::instance().deliver(nullptr, [this, generation] {
                if (generation == generation_)
                    emit linkLost();
            });
        },
        Qt::QueuedConnection);
}

void SockMain::onUdpReadyRead()
{
    while (udp_ && udp_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_->receiveDatagram();
        deliver(datagram.data(), datagram.senderAddress(), datagram.senderPort());
    }
}

void SockMain::deliver(const QByteArray& bytes, const QHostAddress& sender, int senderPort)
{
    const quint64 generation = generation_;
    QHostAddress senderV4 = sender;
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    if (ok)
        senderV4 = QHostAddress(v4);
    EventGate& gate = EventGate::instance();
    if (gate.open()) {
        const EventGate::Hold hold;
        handOver(generation, bytes, senderV4, senderPort);
        return;
    }
    gate.deliver(nullptr, [this, generation, bytes, senderV4, senderPort] {
        handOver(generation, bytes, senderV4, senderPort);
    });
}

void SockMain::handOver(quint64 generation, const QByteArray& bytes, const QHostAddress& sender, int senderPort)
{
    if (generation != generation_)
        return;  // arrived for a link that has since been closed
    current_ = bytes;
    currentSender_ = sender;
    currentSenderPort_ = senderPort;
    emit dataArrival(int(bytes.size()));
}
