/*
 * Runs a libmodbus TCP server on its own thread: start() listens on the held port and starts
 * serve(), which polls a wake pipe and either the listening socket or the one client. Other
 * threads steer the loop by writing one-byte commands (quit, drop, release) into the pipe, while
 * register setters and the request log share the mapping and m_requests under m_mutex. A request
 * that meets a fault has its reply captured through a socket pair, then sent, held in m_delayed
 * until due, or never sent; other requests are answered by modbus_reply directly.
 */
#include "simulated_gateway.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One register per 16-bit offset, so every quint16 offset indexes inside both tables.
constexpr int registerCount = 65536;
// One-byte commands written to the wake pipe; serve() acts on them in the order they were written.
constexpr char quitCommand = 'q';
constexpr char dropCommand = 'd';
constexpr char releaseCommand = 'r';

// Copies the bytes instead of casting; 1.0f gives its IEEE 754 pattern 0x3F800000.
quint32 floatBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsToFloat(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Big-endian word: bytes 0x01, 0x02 give 0x0102.
quint16 wordAt(const uint8_t *bytes)
{
    return quint16((bytes[0] << 8) | bytes[1]);
}

} // namespace

SimulatedGateway::SimulatedGateway()
    : m_context(modbus_new_tcp("127.0.0.1", 502)) // address unused: we own the sockets
    , m_mapping(modbus_mapping_new(0, 0, registerCount, registerCount))
{
    Q_ASSERT(m_context && m_mapping);
    modbus_set_debug(m_context, FALSE);
    // Bounds how long a half-received request can hold the loop (and stop()).
    modbus_set_byte_timeout(m_context, 0, 200000);
}

SimulatedGateway::~SimulatedGateway()
{
    // Joins the thread first, so nothing still uses the context or the mapping when they are
    // freed.
    stop();
    modbus_mapping_free(m_mapping);
    modbus_free(m_context);
}

bool SimulatedGateway::start(quint16 port)
{
    if (isRunning())
        return false;
    // The port held since stop() or refuse() is reused when port is 0 or names it; otherwise the
    // requested port is bound.
    const bool held = m_held.isBound() && (port == 0 || port == m_held.port());
    if ((!held && !m_held.bind(QHostAddress(QHostAddress::LocalHost), port)) || !m_held.listen())
        return false;
    // Nonblocking, so serve() can drain the pipe until read fails and a write to a full pipe never
    // blocks.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // A failed start leaves the port held but no longer listening.
        m_held.refuse();
        return false;
    }
    // A joinable thread is what isRunning() reports.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void SimulatedGateway::stop()
{
    if (!isRunning())
        return;
    // Quit makes serve() leave its loop and close the client before join returns.
    wake(quitCommand);
    m_thread.join();
    // Listening stops only after the join, so serve() never polls the held descriptor once it
    // stops listening.
    m_held.refuse();
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
    m_wakePipe[0] = m_wakePipe[1] = -1;
}

bool SimulatedGateway::refuse(quint16 port)
{
    stop();
    // The requested port (or any, for 0) is already held: nothing to bind.
    if (m_held.isBound() && (port == 0 || port == m_held.port()))
        return true;
    return m_held.bind(QHostAddress(QHostAddress::LocalHost), port);
}

void SimulatedGateway::dropConnection()
{
    if (isRunning())
        wake(dropCommand);
}

// Retried only when a signal interrupts the write; any other failure is ignored.
void SimulatedGateway::wake(char command)
{
    while (::write(m_wakePipe[1], &command, 1) < 0 && errno == EINTR) {
    }
}

void SimulatedGateway::closeClient(int &client)
{
    // Replies held back for this client never reach the next one.
    m_delayed.clear();
    if (client < 0)
        return;
    // libmodbus forgets the descriptor before it is closed, so no later libmodbus call uses a
    // closed descriptor.
    modbus_set_socket(m_context, -1);
    ::close(client);
    client = -1;
    m_clientConnected = false;
}

void SimulatedGateway::serve()
{
    // -1 while no client is connected; the loop then polls the listening socket in its place.
    int client = -1;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];

    for (;;) {
        // Delayed replies that are due leave at the top of each turn, before the next wait.
        sendDueReplies(client, false);
        pollfd fds[2] = {
            {m_wakePipe[0], POLLIN, 0},
            {client >= 0 ? client : m_held.descriptor(), POLLIN, 0},
        };
        // The timeout is the time to the next delayed reply, or -1 to wait without limit when none
        // is held.
        if (::poll(fds, 2, msToNextReply()) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }

        // Pipe commands take precedence over socket events; the whole pipe is drained and each
        // command acted on in order, so a drop written before a quit still closes the client.
        if (fds[0].revents & POLLIN) {
            char commands[16];
            bool quit = false;
            ssize_t n;
            while ((n = ::read(m_wakePipe[0], commands, sizeof commands)) > 0) {
                for (ssize_t i = 0; i < n; ++i) {
                    if (commands[i] == quitCommand)
                        quit = true;
                    else if (commands[i] == dropCommand)
                        closeClient(client);
                    else if (commands[i] == releaseCommand)
                        sendDueReplies(client, true);
                }
            }
            if (quit)
                break;
            continue;
        }

        // Woken only by the timeout: the next turn sends the replies now due.
        if (!fds[1].revents)
            continue;

        // With no client, the readable descriptor is the listening one; once a client is accepted,
        // further connects wait until it closes.
        if (client < 0) {
            client = ::accept4(m_held.descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue; // EINTR, ECONNABORTED...: keep listening
            const int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            modbus_set_socket(m_context, client);
            m_clientConnected = true;
            ++m_connections;
            continue;
        }

        // Blocks until one whole request has arrived or the byte timeout passes.
        const int length = modbus_receive(m_context, request);
        if (length < 0) {
            // Peer closed or reset, or sent a malformed/incomplete frame: drop it
            // and wait for the next connection.
            closeClient(client);
            continue;
        }
        if (length == 0)
            continue; // not for us

        // The unit id is the header's last byte and the function code follows it.
        const int header = modbus_get_header_length(m_context);
        Request logged;
        logged.unit = request[header - 1];
        logged.function = request[header];
        // Start and count are logged only when four bytes follow the function code; function 6
        // carries a value there, so its count is 1. A read of 10 registers from 100 logs start
        // 100, count 10.
        if (length >= header + 5) {
            logged.start = wordAt(request + header + 1);
            logged.count = logged.function == MODBUS_FC_WRITE_SINGLE_REGISTER
                    ? 1 : wordAt(request + header + 3);
        }

        // Runs before any fault is looked up and outside the lock, so the setters it calls can
        // take the mutex.
        if (m_beforeReply)
            m_beforeReply(logged);

        if (const std::optional<Fault> met = faultFor(logged.function)) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(logged);
            }
            // A write is applied to the registers here even when its reply is then dropped; an
            // empty result means the socket pair could not be made.
            const QByteArray reply = capturedReply(client, request, length, met->exception);
            if (reply.isEmpty())
                closeClient(client);
            else if (met->delayMs > 0 && !met->drop)
                m_delayed.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(met->delayMs), reply});
            else if (!met->drop)
                ::send(client, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
            continue;
        }

        int replied;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(logged);
            // Under the mutex because the reply reads and writes the mapping that the setters also
            // touch.
            replied = modbus_reply(m_context, request, length, m_mapping);
        }
        if (replied < 0)
            closeClient(client);
    }

    // Reached on quit or a failed poll; the client is closed on this thread.
    closeClient(client);
}

void SimulatedGateway::addFault(const Fault &fault)
{
    std::lock_guard lock(m_mutex);
    m_faults.push_back(fault);
}

void SimulatedGateway::releaseDelayedReplies()
{
    if (isRunning())
        wake(releaseCommand);
}

std::optional<SimulatedGateway::Fault> SimulatedGateway::faultFor(quint8 function)
{
    // Every request of the code is counted, faulted or not, so a fault with nth 2 meets the second
    // such request even if the first met another fault. The counts are touched only on this
    // thread, so they take no lock.
    const int nth = ++m_functionCounts[function];
    std::lock_guard lock(m_mutex);
    for (const Fault &fault : m_faults) {
        // The first fault added that fits wins; nth 0 fits every count.
        if (fault.function == function && (fault.nth == 0 || fault.nth == nth))
            return fault;
    }
    return std::nullopt;
}

QByteArray SimulatedGateway::capturedReply(int client, const uint8_t *request, int length, quint8 exception)
{
    // libmodbus writes its reply into one end of a local socket pair, and the bytes are read back
    // from the other end.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    modbus_set_socket(m_context, pair[0]);
    {
        std::lock_guard lock(m_mutex);
        if (exception != 0)
            modbus_reply_exception(m_context, request, exception);
        else
            modbus_reply(m_context, request, length, m_mapping);
    }
    // The client socket is restored before the next receive.
    modbus_set_socket(m_context, client);
    ::close(pair[0]);
    QByteArray bytes;
    char buffer[MODBUS_TCP_MAX_ADU_LENGTH];
    ssize_t n;
    // The writing end is closed above, so read returns 0 once the buffered reply is taken.
    while ((n = ::read(pair[1], buffer, sizeof buffer)) > 0)
        bytes.append(buffer, n);
    ::close(pair[1]);
    return bytes;
}

void SimulatedGateway::sendDueReplies(int client, bool all)
{
    // A stable sort keeps replies with the same due time in the order they were held.
    std::stable_sort(m_delayed.begin(), m_delayed.end(),
                     [](const DelayedReply &a, const DelayedReply &b) { return a.due < b.due; });
    const auto now = std::chrono::steady_clock::now();
    auto next = m_delayed.begin();
    // Sorted by due time, so the first reply not yet due ends the run unless all are released.
    for (; next != m_delayed.end() && (all || next->due <= now); ++next) {
        // With no client connected the replies are still removed, so they are lost.
        if (client >= 0)
            ::send(client, next->bytes.constData(), size_t(next->bytes.size()), MSG_NOSIGNAL);
    }
    m_delayed.erase(m_delayed.begin(), next);
}

int SimulatedGateway::msToNextReply() const
{
    if (m_delayed.empty())
        return -1;
    const auto due = std::min_element(m_delayed.begin(), m_delayed.end(),
                                       [](const DelayedReply &a, const DelayedReply &b) { return a.due < b.due; })->due;
    // Rounds up so poll never wakes before the reply is due: 2.3 ms left gives 3. A due time
    // already past gives 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

void SimulatedGateway::setPair(quint16 *table, quint16 offset, quint32 value)
{
    std::lock_guard lock(m_mutex);
    // High word first: 0x12345678 puts 0x1234 at offset and 0x5678 at offset + 1.
    table[offset] = quint16(value >> 16);
    // The quint16 wraps, so offset 65535 puts the low word at offset 0.
    table[quint16(offset + 1)] = quint16(value & 0xFFFF);
}

quint32 SimulatedGateway::pair(const quint16 *table, quint16 offset) const
{
    std::lock_guard lock(m_mutex);
    // Both words are read under one lock, so a concurrent setPair() is never seen half done.
    return (quint32(table[offset]) << 16) | table[quint16(offset + 1)];
}

void SimulatedGateway::setInputRegister(quint16 offset, quint16 value)
{
    std::lock_guard lock(m_mutex);
    // Locked because the server thread reads the same table while replying.
    m_mapping->tab_input_registers[offset] = value;
}

void SimulatedGateway::setInputFloat(quint16 offset, float value)
{
    // 1.0f goes in as 0x3F80 at offset and 0x0000 at offset + 1.
    setPair(m_mapping->tab_input_registers, offset, floatBits(value));
}

void SimulatedGateway::setInputInt32(quint16 offset, qint32 value)
{
    setPair(m_mapping->tab_input_registers, offset, quint32(value));
}

quint16 SimulatedGateway::inputRegister(quint16 offset) const
{
    std::lock_guard lock(m_mutex);
    return m_mapping->tab_input_registers[offset];
}

qint32 SimulatedGateway::inputInt32(quint16 offset) const
{
    return qint32(pair(m_mapping->tab_input_registers, offset));
}

void SimulatedGateway::setHoldingRegister(quint16 offset, quint16 value)
{
    std::lock_guard lock(m_mutex);
    m_mapping->tab_registers[offset] = value;
}

void SimulatedGateway::setHoldingFloat(quint16 offset, float value)
{
    setPair(m_mapping->tab_registers, offset, floatBits(value));
}

void SimulatedGateway::setHoldingInt32(quint16 offset, qint32 value)
{
    setPair(m_mapping->tab_registers, offset, quint32(value));
}

quint16 SimulatedGateway::holdingRegister(quint16 offset) const
{
    std::lock_guard lock(m_mutex);
    return m_mapping->tab_registers[offset];
}

float SimulatedGateway::holdingFloat(quint16 offset) const
{
    return bitsToFloat(pair(m_mapping->tab_registers, offset));
}

qint32 SimulatedGateway::holdingInt32(quint16 offset) const
{
    return qint32(pair(m_mapping->tab_registers, offset));
}

std::vector<SimulatedGateway::Request> SimulatedGateway::requests() const
{
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so the caller can read it while the server goes on logging.
    return m_requests;
}

int SimulatedGateway::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

void SimulatedGateway::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}
