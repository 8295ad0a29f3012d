#pragma once
// The main window's socket: a TCP client for Modbus/TCP and a UDP broadcaster.
//  - Connect is not awaited; bytes sent while it is under way are kept and go
//    out in order once it completes. A send on a closed or failed link fails.
//  - TCP replies are cut out of the stream by the Modbus/TCP length field: one
//    data event per whole reply. A header announcing more than 260 bytes, or a
//    length that disagrees with the frame's function and byte count, is a
//    framing error: the bytes are dropped and the link is closed.
//  - UDP: one datagram per send and per data event, with the sender's address.
//    The socket asks for a receive buffer of udp_receive_buffer_bytes.
//  - Close makes the socket ready for a new set-up at once; nothing that
//    arrived for the old link is delivered after it.
//  - A link that is refused, reset or closed by the peer is reported once
//    (linkLost), after the handler running at the time has returned.
//  - A link dropped for a malformed reply (a framing error, or a link lost in
//    the middle of a reply) can be connected again after a pause: no sooner
//    than reconnect_pause_ms after the previous connect. Bytes sent during the
//    pause wait and go out in order once it is connected.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

class IntervalTimer;
class QTcpSocket;
class QUdpSocket;

class SockMain : public QObject {
    Q_OBJECT
public:
    enum Protocol { Tcp = 0, Udp = 1 };
    static constexpr int max_frame_bytes = 260;
    static constexpr int reconnect_pause_ms = 1000;
    // The receive buffer asked for the UDP socket: room for the replies of a
    // whole search (the system may grant less).
    static constexpr int udp_receive_buffer_bytes = 4 * 1024 * 1024;

    explicit SockMain(QObject* parent = nullptr);
    ~SockMain() override;

    int protocol() const { return protocol_; }
    // Counts the closes: what went out before one is never answered after it.
    quint64 generation() const { return generation_; }
    void setProtocol(int protocol);
    QString remoteHost() const { return remoteHost_; }
    void setRemoteHost(const QString& host) { remoteHost_ = host; }
    int remotePort() const { return remotePort_; }
    void setRemotePort(int port) { remotePort_ = port; }

    void connectToRemote();
    // As connectToRemote, but no sooner than reconnect_pause_ms after the
    // previous connect (its timer is "reconnect_pause").
    void connectAfterPause();
    void close();
    // The TCP link was refused, reset or closed by the peer; sends fail until
    // it is connected again.
    bool linkFailed() const { return protocol_ == Tcp && tcpState_ == TcpState::Failed; }
    // The link was dropped for a malformed reply: a framing error, or a link
    // lost in the middle of a reply. Until it is closed or connected again.
    bool malformedReply() const { return malformedReply_; }
    // The connect waits out its pause.
    bool connectPaused() const { return protocol_ == Tcp && tcpState_ == TcpState::Paused; }
    // False when the bytes cannot be sent; lastError() says why.
    bool sendData(const QByteArray& bytes);
    QString lastError() const { return lastError_; }

    // The reply or datagram of the data event being handled.
    QByteArray getData() const { return current_; }
    QString remoteHostIP() const { return currentSender_.toString(); }
    int remoteHostPort() const { return currentSenderPort_; }

    // Dotted decimal text to an address, each number read in decimal
    // ("010.001.000.009" is 10.1.0.9); null when the text is not four numbers.
    static QHostAddress parseDottedDecimal(const QString& text);
    // Tests send the broadcasts to a loopback address instead.
    static void redirectBroadcast(const QHostAddress& target);

signals:
    void dataArrival(int bytesTotal);
    void framingError();
    void linkLost();

private:
    enum class TcpState { Closed, Paused, Connecting, Connected, Failed };
    // The connect itself; bytes already waiting are kept.
    void startConnect();
    void pauseTick();
    // The link failed: reported once.
    void markFailed();
    // Writes to the connected socket itself, not through Qt's write buffer
    // and its notifier rounds: the bytes the socket took at once (0 on any
    // error, which the buffered write then meets and reports).
    qint64 sendDirect(const QByteArray& bytes);
    void writeThroughQt(const QByteArray& bytes);
    // Takes the socket's error, reports the link lost once and closes it.
    void failLink();
    void onTcpReadyRead();
    void onUdpReadyRead();
    // The data event of one whole reply or datagram.
    void deliver(const char* bytes, qsizetype size, const QHostAddress& sender, int senderPort);
    // An IPv4 address in its plain form, whatever form it came in.
    static QHostAddress ipv4Form(const QHostAddress& address);
    // The length field of a Modbus/TCP header: the bytes after it.
    static int announcedBytes(const char* header);
    // Whether the bytes are one whole frame of a length the link takes.
    static bool isOneFrame(const char* bytes, qint64 size);
    void dropLink();
    void reportLinkLost();
    QHostAddress resolvedTarget() const;

    int protocol_ = Tcp;
    QString remoteHost_;
    int remotePort_ = 0;
    QTcpSocket* tcp_ = nullptr;
    QUdpSocket* udp_ = nullptr;
    TcpState tcpState_ = TcpState::Closed;
    bool malformedReply_ = false;
    IntervalTimer* pauseTimer_ = nullptr;
    std::optional<qint64> lastConnectAt_;  // on the tool's clock
    qint64 pauseEndsAt_ = 0;
    QByteArray pendingSend_;
    QByteArray stream_;
    std::array<char, 4096> inbox_;  // what one read takes from the socket
    QString lastError_;
    quint64 generation_ = 0;
    QByteArray current_;
    QHostAddress tcpPeer_;
    int tcpPeerPort_ = 0;
    QHostAddress currentSender_;
    int currentSenderPort_ = 0;
};
