#include "platform/socket_link.h"

#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTcpSocket>
#include <QUdpSocket>

#include "platform/interval_timer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {
// Unbuffered where Qt makes the connect: a reply is read from the socket
// straight into the stream. A socket taken over from our own handshake
// buffers all the same, so the reads go on until it is empty, a share per
// turn of the event loop.
constexpr auto tcp_mode = QIODevice::ReadWrite | QIODevice::Unbuffered;
// What that buffer holds at most: beyond it the bytes wait in the kernel's
// receive buffer of the socket, and only once that is full too does a peer that
// sends faster than the replies are handled wait (TCP's flow control), instead
// of filling memory.
constexpr qint64 tcp_read_buffer_bytes = 64 * 1024;

QHostAddress& broadcastRedirect()
{
    static QHostAddress target;
    return target;
}
}  // namespace

SockMain::SockMain(QObject* parent) : QObject(parent)
{
    setObjectName("sockMain");
    pauseTimer_ = new IntervalTimer(QStringLiteral("reconnect_pause"), reconnect_pause_ms, false, this);
    connect(pauseTimer_, &IntervalTimer::Timer, this, &SockMain::pauseTick);
    pacing_.start();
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
    const qint64 now = pacing_.elapsed();
    if (!lastConnectAt_ || now >= *lastConnectAt_ + reconnect_pause_ms) {
        startConnect();
        return;
    }
    // A gateway that refuses, resets or drops every link is not met with a
    // new connect at every request.
    tcpState_ = TcpState::Paused;
    pauseTimer_->setInterval(int(*lastConnectAt_ + reconnect_pause_ms - now));
    pauseTimer_->restart();
}

int SockMain::pauseLeftMs() const
{
    if (tcpState_ == TcpState::Paused)
        return pauseTimer_->interval();
    if (!lastConnectAt_)
        return 0;
    return int(std::clamp<qint64>(*lastConnectAt_ + reconnect_pause_ms - pacing_.elapsed(), 0, reconnect_pause_ms));
}

void SockMain::pauseTick()
{
    // A timer never ticks before its interval is over: the pause is.
    pauseTimer_->setEnabled(false);
    if (tcpState_ == TcpState::Paused)
        startConnect();
}

void SockMain::startConnect()
{
    lastConnectAt_ = pacing_.elapsed();
    tookLink_ = false;
    cameUp_ = false;
    received_ = false;
    tcp_ = new QTcpSocket(this);
    tcpState_ = TcpState::Connecting;
    const quint64 generation = generation_;
    connect(tcp_, &QTcpSocket::connected, this, [this, generation] {
        if (generation == generation_)
            linkConnected();
    });
    connect(tcp_, &QTcpSocket::errorOccurred, this, [this, generation](QAbstractSocket::SocketError) {
        if (generation != generation_)
            return;
        lastError_ = tcp_->errorString();
        pendingSend_.clear();
        markFailed();
    });
    connect(tcp_, &QTcpSocket::disconnected, this, [this, generation] {
        if (generation != generation_)
            return;
        if (lastError_.isEmpty())
            lastError_ = QStringLiteral("connection closed by the gateway");
        markFailed();
    });
    connect(tcp_, &QTcpSocket::readyRead, this, &SockMain::onTcpReadyRead);
    tcp_->setReadBufferSize(tcp_read_buffer_bytes);

    lastError_.clear();
    const QHostAddress address = parseDottedDecimal(remoteHost_);
    if (address.isNull()) {
        tcp_->connectToHost(remoteHost_, quint16(remotePort_), tcp_mode);
        return;
    }
    connectOnce(address);
}

void SockMain::connectOnce(const QHostAddress& address)
{
    // Qt's own connect starts a new handshake on the same socket each time a
    // gateway resets one it cannot take, as fast as the resets come: here a
    // connect is one handshake, and its failure is the link's.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        handshakeFailed(errno);
        return;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(quint16(remotePort_));
    peer.sin_addr.s_addr = htonl(address.toIPv4Address());
    int result;
    do
        result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    while (result < 0 && errno == EINTR);
    if (result == 0) {
        adoptConnected(descriptor);
        return;
    }
    if (errno != EINPROGRESS) {
        const int error = errno;
        ::close(descriptor);
        handshakeFailed(error);
        return;
    }
    connecting_ = descriptor;
    connectWatch_ = new QSocketNotifier(qintptr(descriptor), QSocketNotifier::Write, this);
    connect(connectWatch_, &QSocketNotifier::activated, this, &SockMain::handshakeEnded);
}

void SockMain::handshakeEnded()
{
    const int descriptor = std::exchange(connecting_, -1);
    stopConnectWatch();
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        error = errno;
    if (error != 0) {
        ::close(descriptor);
        handshakeFailed(error);
        return;
    }
    adoptConnected(descriptor);
}

void SockMain::adoptConnected(int descriptor)
{
    if (!tcp_->setSocketDescriptor(qintptr(descriptor), QAbstractSocket::ConnectedState, tcp_mode)) {
        ::close(descriptor);
        lastError_ = tcp_->errorString();
        pendingSend_.clear();
        markFailed();
        return;
    }
    linkConnected();
}

void SockMain::handshakeFailed(int error)
{
    // Reset in the handshake: the gateway took the link and dropped it (its
    // connection slots taken). Refused: nothing listens there.
    tookLink_ = error == ECONNRESET;
    lastError_ = QString::fromLocal8Bit(std::strerror(error));
    pendingSend_.clear();
    markFailed();
}

void SockMain::stopConnectWatch()
{
    if (!connectWatch_)
        return;
    // Possibly from its own signal: deleted once that has returned.
    connectWatch_->setEnabled(false);
    connectWatch_->disconnect(this);
    connectWatch_->deleteLater();
    connectWatch_ = nullptr;
}

void SockMain::abandonConnect()
{
    stopConnectWatch();
    if (connecting_ >= 0)
        ::close(std::exchange(connecting_, -1));
}

void SockMain::linkConnected()
{
    tcpState_ = TcpState::Connected;
    tookLink_ = true;
    cameUp_ = true;
    // Every reply comes from this peer: its address is taken once.
    tcpPeer_ = ipv4Form(tcp_->peerAddress());
    tcpPeerPort_ = tcp_->peerPort();
    if (!pendingSend_.isEmpty())
        writeThroughQt(std::exchange(pendingSend_, {}));
    if (tcpState_ == TcpState::Connected)
        emit linkUp();
}

void SockMain::close()
{
    ++generation_;
    abandonConnect();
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
    malformedReply_ = false;
    pauseTimer_->setEnabled(false);
    pendingSend_.clear();
    stream_.clear();
}

bool SockMain::closedByPeer() const
{
    // Outside a data event the socket has had its turn to see the peer's
    // end, and the link is failed by then. Within one, the end may wait
    // unseen right behind the reply being handled (a gateway that closes once
    // it has answered): the kernel is asked, which costs a call, so only then.
    if (!handingOver_ || !connected() || !tcp_)
        return false;
    const qintptr descriptor = tcp_->socketDescriptor();
    if (descriptor < 0)
        return false;
    // A look at what waits takes nothing away.
    char next;
    ssize_t got;
    do
        got = ::recv(int(descriptor), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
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
            // A search's replies may all come while the thread is busy (the
            // page being drawn): the default buffer holds a few hundred and
            // drops the rest. The system grants what it allows of this (a
            // stock kernel some 416 KiB), and what it grants is kept.
            constexpr auto option = QAbstractSocket::ReceiveBufferSizeSocketOption;
            if (udp_->socketOption(option).toInt() < udp_receive_buffer_bytes)
                udp_->setSocketOption(option, udp_receive_buffer_bytes);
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
    case TcpState::Paused:
    case TcpState::Connecting:
        pendingSend_.append(bytes);
        return true;
    case TcpState::Connected: {
        const qint64 sent = sendDirect(bytes);
        if (sent == bytes.size())
            return true;
        writeThroughQt(bytes.mid(sent));
        return true;
    }
    }
    return false;
}

void SockMain::writeThroughQt(const QByteArray& bytes)
{
    // The socket writes what it can take now and keeps the rest in its write
    // buffer until it can; a write it refuses loses the link.
    if (tcp_->write(bytes) < 0) {
        failLink();
        return;
    }
    tcp_->flush();
}

void SockMain::failLink()
{
    lastError_ = tcp_->errorString();
    pendingSend_.clear();
    markFailed();
    tcp_->abort();
}

void SockMain::markFailed()
{
    if (tcpState_ == TcpState::Failed)
        return;
    tcpState_ = TcpState::Failed;
    // A socket that buffers may see the peer's close while replies that came
    // before it still wait their turn: the loss is told after them, when a
    // read finds the end.
    if (readLaterFor_ == generation_) {
        lossUntoldFor_ = generation_;
        return;
    }
    // A reply the failure cut short is a malformed one.
    malformedReply_ = !stream_.isEmpty();
    reportLinkLost();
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
    // A bounded share per event; what is left is read on a later turn by
    // itself: a socket taken over from its own handshake buffers what it
    // reads and raises no further event for what it holds already.
    const quint64 generation = generation_;
    int budget = frames_per_event;
    while (tcp_ && generation == generation_ && readOnce(budget)) {
    }
    if (tcp_ && generation == generation_ && budget == 0)
        readLater();
}

void SockMain::readLater()
{
    if (readLaterFor_ == generation_)
        return;
    readLaterFor_ = generation_;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            // Nothing of a link closed meanwhile is read.
            if (readLaterFor_ != generation)
                return;
            readLaterFor_.reset();
            if (generation == generation_)
                onTcpReadyRead();
        },
        Qt::QueuedConnection);
}

bool SockMain::readOnce(int& budget)
{
    // Whole frames an earlier turn left in the stream go first.
    if (!takeFrames(budget) || budget == 0)
        return false;
    const qint64 got = tcp_->read(inbox_.data(), qint64(inbox_.size()));
    if (got < 0) {
        // The gateway closed the link, or it broke: an unbuffered socket says
        // so only here, a buffered one may have said so before.
        if (lossUntoldFor_ == generation_) {
            lossUntoldFor_.reset();
            malformedReply_ = !stream_.isEmpty();
            reportLinkLost();
        } else {
            failLink();
        }
        return false;
    }
    if (got == 0)
        return false;
    received_ = true;
    // Most reads bring one whole reply and nothing else: it goes out straight
    // from the inbox, which nothing reads afterwards.
    if (stream_.isEmpty() && isOneFrame(inbox_.data(), got)) {
        --budget;
        deliver(inbox_.data(), qsizetype(got), tcpPeer_, tcpPeerPort_);
        return budget > 0;
    }
    stream_.append(inbox_.data(), qsizetype(got));
    return takeFrames(budget) && budget > 0;
}

bool SockMain::takeFrames(int& budget)
{
    const quint64 generation = generation_;
    while (budget > 0 && stream_.size() >= 6) {
        const int announced = announcedBytes(stream_.constData());
        const int frameBytes = 6 + announced;
        // A length that disagrees with the frame's own function and byte
        // count would cut the next frame's head off: no frame boundary after
        // it can be trusted, so it is told as soon as the head shows it.
        const QByteArrayView head = QByteArrayView(stream_).first(std::min(stream_.size(), qsizetype(frameBytes)));
        if (announced < 2 || frameBytes > max_frame_bytes || !frameAgrees(head)) {
            lastError_ = QStringLiteral("malformed reply from the gateway");
            dropLink();
            malformedReply_ = true;
            emit framingError();
            return false;
        }
        if (stream_.size() < frameBytes)
            return true;
        QByteArray frame;
        if (stream_.size() == frameBytes) {
            frame.swap(stream_);  // the stream holds one whole reply: handed over as it is
        } else {
            frame = stream_.left(frameBytes);
            stream_.remove(0, frameBytes);
        }
        --budget;
        deliver(frame.constData(), frame.size(), tcpPeer_, tcpPeerPort_);
        if (!tcp_ || generation != generation_)
            return false;
    }
    return true;
}

void SockMain::dropLink()
{
    ++generation_;
    abandonConnect();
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
            if (generation == generation_)
                emit linkLost();
        },
        Qt::QueuedConnection);
}

void SockMain::onUdpReadyRead()
{
    while (udp_ && udp_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_->receiveDatagram();
        const QByteArray bytes = datagram.data();
        deliver(bytes.constData(), bytes.size(), ipv4Form(datagram.senderAddress()), datagram.senderPort());
    }
}

QHostAddress SockMain::ipv4Form(const QHostAddress& address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

int SockMain::announcedBytes(const char* header)
{
    return (quint8(header[4]) << 8) | quint8(header[5]);
}

bool SockMain::isOneFrame(const char* bytes, qint64 size) const
{
    if (size < 6)
        return false;
    const int announced = announcedBytes(bytes);
    return announced >= 2 && size == 6 + announced && size <= max_frame_bytes
           && frameAgrees(QByteArrayView(bytes, size));
}

void SockMain::deliver(const char* bytes, qsizetype size, const QHostAddress& sender, int senderPort)
{
    // Into the buffer of the last data event, which no handler holds any more
    // (a copy still held elsewhere keeps its own bytes).
    current_.resize(size);
    std::memcpy(current_.data(), bytes, size_t(size));
    currentSender_ = sender;
    currentSenderPort_ = senderPort;
    const QScopedValueRollback handingOver(handingOver_, true);
    emit dataArrival(int(size));
}
