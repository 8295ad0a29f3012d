#include "held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// As QTcpServer listens.
constexpr int backlog = 50;

void setOption(int socket, int option, bool on)
{
    const int value = on ? 1 : 0;
    ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}

sockaddr_in socketAddress(const QHostAddress &address, quint16 port)
{
    sockaddr_in bound {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = htonl(address.toIPv4Address());
    return bound;
}

bool bindTo(int socket, const sockaddr_in &address)
{
    return ::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

int newSocket()
{
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

quint16 boundPort(int socket)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// A free port of the address, named in the bind of the socket returned.
// The kernel finds one for a second socket, which holds it while ours is
// bound to it by name beside it (both sharing it for that moment).
int boundToFreePort(const sockaddr_in &address)
{
    const int finder = newSocket();
    if (finder < 0)
        return -1;
    setOption(finder, SO_REUSEPORT, true);
    int socket = -1;
    if (bindTo(finder, address)) {
        sockaddr_in named = address;
        named.sin_port = htons(boundPort(finder));
        socket = newSocket();
        if (socket >= 0) {
            setOption(socket, SO_REUSEPORT, true);
            setOption(socket, SO_REUSEADDR, true);
            if (!bindTo(socket, named)) {
                ::close(socket);
                socket = -1;
            }
        }
    }
    ::close(finder);
    if (socket >= 0)
        setOption(socket, SO_REUSEPORT, false);
    return socket;
}

} // namespace

bool HeldTcpPort::bind(const QHostAddress &address, quint16 port)
{
    release();
    const sockaddr_in bound = socketAddress(address, port);
    int socket = -1;
    if (port == 0) {
        socket = boundToFreePort(bound);
    } else if ((socket = newSocket()) >= 0) {
        // Reuse lets a port named here be bound while connections of its
        // last holder are still in TIME-WAIT.
        setOption(socket, SO_REUSEADDR, true);
        if (!bindTo(socket, bound)) {
            ::close(socket);
            socket = -1;
        }
    }
    if (socket < 0)
        return false;
    // A listen and its end make the kernel forget the reuse options of the
    // bind, so that from here on no other socket can share the port.
    if (::listen(socket, backlog) != 0) {
        ::close(socket);
        return false;
    }
    ::shutdown(socket, SHUT_RD);
    setOption(socket, SO_REUSEADDR, false);
    m_socket = socket;
    m_port = boundPort(socket);
    m_address = address;
    return true;
}

bool HeldTcpPort::listen()
{
    if (m_socket < 0)
        return false;
    if (m_listening)
        return true;
    setOption(m_socket, SO_REUSEADDR, true);
    m_listening = ::listen(m_socket, backlog) == 0;
    if (!m_listening)
        setOption(m_socket, SO_REUSEADDR, false);
    return m_listening;
}

void HeldTcpPort::refuse()
{
    if (!m_listening)
        return;
    ::shutdown(m_socket, SHUT_RD);
    setOption(m_socket, SO_REUSEADDR, false);
    m_listening = false;
}

void HeldTcpPort::release()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_port = 0;
    m_listening = false;
}

quint16 refusing_loopback_port()
{
    static HeldTcpPort refusing;
    if (!refusing.isBound())
        refusing.bind(QHostAddress(QHostAddress::LocalHost));
    return refusing.port();
}

int bound_udp_socket(const QHostAddress &address, quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 && !bindTo(socket, socketAddress(address, port))) {
        ::close(socket);
        return -1;
    }
    return socket;
}

QHostAddress first_loopback_address(int block, const std::function<bool(const QHostAddress &)> &take)
{
    for (int host = 1; host < 255; ++host) {
        const QHostAddress address(QStringLiteral("127.0.%1.%2").arg(block).arg(host));
        if (take(address))
            return address;
    }
    return {};
}
