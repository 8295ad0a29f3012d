#pragma once

// A TCP port that a test gateway keeps for as long as it lives, whether it
// listens there or not. The tool under test goes on dialling a gateway that
// has stopped listening; were the port given back, any other program on the
// machine (another test's server, say) could take it meanwhile, and the tool
// would reach a stranger. Held, the port stays bound: a connect is refused as
// by a gateway that is off, no other socket can bind it, the kernel gives it
// to no outgoing connect, and the gateway listens on that same port again
// when it comes back.
//
// Bound with the port named (a free one found first for port 0), since the
// kernel lets a listener bound to port 0 lose its port when it stops. Address
// reuse is on only while listening, so that connections the gateway closed
// (in TIME-WAIT) do not keep it from listening again, and off while refusing,
// so that no other socket can share the port then.

#include <QHostAddress>

#include <functional>

class HeldTcpPort
{
public:
    HeldTcpPort() = default;
    ~HeldTcpPort() { release(); }

    HeldTcpPort(const HeldTcpPort &) = delete;
    HeldTcpPort &operator=(const HeldTcpPort &) = delete;

    // Binds an IPv4 address and port (0: a free one), refusing every connect
    // until listen(). False if the port is taken; a port held before is given
    // back first.
    bool bind(const QHostAddress &address, quint16 port = 0);
    bool listen();
    // Stops listening: connects waiting to be accepted are reset, new ones
    // refused; the port stays bound.
    void refuse();
    // Gives the port back.
    void release();

    bool isBound() const { return m_socket >= 0; }
    bool isListening() const { return m_listening; }
    // Owned here: a user that needs a descriptor of its own takes a dup().
    int descriptor() const { return m_socket; }
    quint16 port() const { return m_port; }
    const QHostAddress &address() const { return m_address; }

private:
    int m_socket = -1;
    quint16 m_port = 0;
    QHostAddress m_address;
    bool m_listening = false;
};

// A port of 127.0.0.1 held and refusing for the rest of the program, for
// windows pointed at no gateway: their connects are refused, and reach
// nothing else.
quint16 refusing_loopback_port();

// A UDP socket bound to an IPv4 address and port that shares the port with
// no other socket; -1 where the port is taken. The caller owns it.
int bound_udp_socket(const QHostAddress &address, quint16 port);

// The first of the loopback addresses 127.0.<block>.1 to 127.0.<block>.254
// that `take` takes (binds what it needs there and says true); null where it
// takes none. For fixed ports: test programs running side by side each get
// an address of their own.
QHostAddress first_loopback_address(int block, const std::function<bool(const QHostAddress &)> &take);
