#pragma once
// The main window's socket: a TCP client for Modbus/TCP and a UDP broadcaster.
//  - Connect is not awaited; bytes sent while it is under way are kept and go
//    out in order once it completes. A send on a closed or failed link fails.
//  - TCP replies are cut out of the stream by the Modbus/TCP length field: one
//    data event per whole reply. A header announcing more than 260 bytes, or a
//    length that disagrees with the frame's function and byte count, is a
//    framing error: the bytes are dropped and the link is closed. A socket
//    event hands over frames_per_event replies at most, the rest follow on
//    later turns of the event loop.
//  - UDP: one datagram per send and per data event, with the sender's address.
//    The socket asks for a receive buffer of udp_receive_buffer_bytes.
//  - Close makes the socket ready for a new set-up at once; nothing that
//    arrived for the old link is delivered after it.
//  - A link that is refused, reset or closed by the peer is reported once
//    (linkLost), after the handler running at the time has returned.
//  - Connects are paced, whatever the peer does (refuses, resets, closes at
//    once, sends malformed replies): one starts no sooner than
//    reconnect_pause_ms after the previous one started, on a clock that only
//    goes forward; the pause's timer ("reconnect_pause") ends it when it
//    ticks. Bytes sent during the pause wait and go out in order once it is
//    connected.
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class IntervalTimer;
class QTcpSocket;
class QUdpSocket;
class QSocketNotifier;

class SockMain : public QObject {
    Q_OBJECT
public:
    enum Protocol { Tcp = 0, Udp = 1 };
    static constexpr int max_frame_bytes = 260;
    // The replies one socket event hands over at most; the rest follow on a
    // later turn of the event loop, so that timers, other sockets and the
    // operator's events get theirs while a peer sends faster than its
    // replies are handled.
    static constexpr int frames_per_event = 64;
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

    // Connects afresh, at once or after the pause that is still due.
    void connectToRemote();
    void close();
    // The TCP link was refused, reset or closed by the peer; sends fail until
    // it is connected again.
    bool linkFailed() const { return protocol_ == Tcp && tcpState_ == TcpState::Failed; }
    // The link was dropped for a malformed reply: a framing error, or a link
    // lost in the middle of a reply. Until it is closed or connected again.
    bool malformedReply() const { return malformedReply_; }
    // The connect waits out its pause.
    bool connectPaused() const { return protocol_ == Tcp && tcpState_ == TcpState::Paused; }
    bool connected() const { return protocol_ == Tcp && tcpState_ == TcpState::Connected; }
    // How long a connect asked for now would wait for its pause.
    int pauseLeftMs() const;
    // The peer took the link, then closed or reset it before a byte came
    // back: it had no room for it (a gateway whose connection slots are
    // all taken, or not yet freed).
    bool droppedUnanswered() const { return linkFailed() && tookLink_ && !received_; }
    // The connect failed (refused, reset or unreachable): the link never came
    // up, and nothing sent on it left the tool.
    bool connectFailed() const { return linkFailed() && !cameUp_; }
    // Within a data event, the link is connected but the peer has closed or
    // reset it already, right behind the reply being handled (a gateway that
    // closes once it has answered): what is sent now reaches nobody. Outside
    // one, such a link is failed.
    bool closedByPeer() const;
    // What a frame's bytes, whole or only its head, must agree with besides
    // the length limits; the protocol on the link decides (none: anything).
    void setFrameCheck(std::function<bool(QByteArrayView)> check) { frameCheck_ = std::move(check); }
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
    // The TCP link is connected: what waited for it has gone out now.
    void linkUp();

private:
    enum class TcpState { Closed, Paused, Connecting, Connected, Failed };
    // The connect itself; bytes already waiting are kept.
    void startConnect();
    // One handshake with an IPv4 peer, on a socket of our own that the Qt
    // socket takes over once connected.
    void connectOnce(const QHostAddress& address);
    void handshakeEnded();
    void adoptConnected(int descriptor);
    void handshakeFailed(int error);
    void stopConnectWatch();
    // A handshake under way is dropped.
    void abandonConnect();
    void linkConnected();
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
    // One read of the socket and the frames it completes, no more than
    // `budget` of them (counted down); false once nothing more is to be read
    // now, the budget is spent, or the link has ended.
    bool readOnce(int& budget);
    // Hands over the whole frames the stream holds, within the budget; false
    // once the link has ended.
    bool takeFrames(int& budget);
    // The reads go on at a later turn of the event loop, once for the link.
    void readLater();
    void onUdpReadyRead();
    // The data event of one whole reply or datagram.
    void deliver(const char* bytes, qsizetype size, const QHostAddress& sender, int senderPort);
    // An IPv4 address in its plain form, whatever form it came in.
    static QHostAddress ipv4Form(const QHostAddress& address);
    // The length field of a Modbus/TCP header: the bytes after it.
    static int announcedBytes(const char* header);
    // Whether the bytes are one whole frame of a length the link takes.
    bool isOneFrame(const char* bytes, qint64 size) const;
    bool frameAgrees(QByteArrayView bytes) const { return !frameCheck_ || frameCheck_(bytes); }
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
    std::function<bool(QByteArrayView)> frameCheck_;
    QSocketNotifier* connectWatch_ = nullptr;
    int connecting_ = -1;  // the socket of a handshake under way
    QElapsedTimer pacing_;  // only goes forward, whatever the tool's clock does
    std::optional<qint64> lastConnectAt_;  // on pacing_
    bool tookLink_ = false;
    bool cameUp_ = false;
    bool received_ = false;
    bool handingOver_ = false;  // a data event is being handled
    QByteArray pendingSend_;
    QByteArray stream_;
    std::array<char, 4096> inbox_;  // what one read takes from the socket
    std::optional<quint64> readLaterFor_;  // the link a later turn reads for
    std::optional<quint64> lossUntoldFor_;  // the failed link whose loss waits for its last replies
    QString lastError_;
    quint64 generation_ = 0;
    QByteArray current_;
    QHostAddress tcpPeer_;
    int tcpPeerPort_ = 0;
    QHostAddress currentSender_;
    int currentSenderPort_ = 0;
};
