#pragma once

// A real Modbus/TCP server on 127.0.0.1, built on libmodbus, standing in for a
// meter gateway. It runs its accept/receive/reply loop on its own thread so that
// tests can keep a Qt event loop in the main thread. One connection is served at
// a time; when the client closes, the next connection is accepted.
//
// Every register offset 0..65535 exists, for both input registers (function 4)
// and holding registers (functions 3, 6 and 16). Any unit identifier is served.
// 32-bit values take two registers, most significant word first, which puts
// their bytes on the wire in big-endian order.

#include <QtGlobal>

#include <QByteArray>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/held_port.h"

struct _modbus;
struct _modbus_mapping_t;

class SimulatedGateway
{
public:
    struct Request
    {
        quint8 unit = 0;
        quint8 function = 0;
        quint16 start = 0;
        quint16 count = 0; // registers asked for or written; 1 for function 6

        friend bool operator==(const Request &, const Request &) = default;
    };

    SimulatedGateway();
    ~SimulatedGateway();

    SimulatedGateway(const SimulatedGateway &) = delete;
    SimulatedGateway &operator=(const SimulatedGateway &) = delete;

    // Listens on 127.0.0.1:port; port 0 picks a free one, or takes the port
    // held since stop() or refuse(). False if the port cannot be bound or the
    // server is already running.
    bool start(quint16 port = 0);
    // Stops listening, closes any client connection and joins the thread, as
    // a gateway that goes off. The port stays held, refusing every connect,
    // until start() listens there again or the gateway is gone
    // (support/held_port.h).
    void stop();
    // Holds 127.0.0.1:port without listening, so every connect is refused
    // (port 0: the port held until now, or a free one); a running server is
    // stopped first. start() listens there again.
    bool refuse(quint16 port = 0);
    bool isRunning() const { return m_thread.joinable(); }
    quint16 port() const { return m_held.port(); }

    // Closes the current client connection (if any) as a gateway reset would;
    // the server goes on accepting.
    void dropConnection();

    void setInputRegister(quint16 offset, quint16 value);
    void setInputFloat(quint16 offset, float value);
    void setInputInt32(quint16 offset, qint32 value);
    quint16 inputRegister(quint16 offset) const;
    // Two registers read together, so no concurrent write splits them.
    qint32 inputInt32(quint16 offset) const;

    void setHoldingRegister(quint16 offset, quint16 value);
    void setHoldingFloat(quint16 offset, float value);
    void setHoldingInt32(quint16 offset, qint32 value);
    quint16 holdingRegister(quint16 offset) const;
    float holdingFloat(quint16 offset) const;
    qint32 holdingInt32(quint16 offset) const;

    // A fault of the nth request of one function code (1-based, counted over
    // all connections since the gateway was made; nth 0: every request of
    // that code). A request that is not refused is served as usual: its
    // registers are written whether or not its reply ever leaves.
    struct Fault
    {
        quint8 function = 0;
        int nth = 0;
        int delayMs = 0;      // the reply leaves this much later; later requests are answered meanwhile
        bool drop = false;    // no reply leaves at all
        quint8 exception = 0; // not served: answered with this exception code
    };
    // The first fault added that fits a request is the one it meets.
    void addFault(const Fault &fault);
    // The replies still held back by a delay leave now, in the order they were due.
    void releaseDelayedReplies();

    // Runs on the server thread for every request before it is answered, so
    // the registers it sets are those the reply carries. Set it before start().
    void setBeforeReply(std::function<void(const Request &)> hook) { m_beforeReply = std::move(hook); }

    // Requests served so far, in arrival order, across all connections.
    std::vector<Request> requests() const;
    int requestCount() const;
    void clearRequests();
    // Connections accepted so far.
    int connectionCount() const { return m_connections.load(); }
    bool isClientConnected() const { return m_clientConnected.load(); }

private:
    struct DelayedReply
    {
        std::chrono::steady_clock::time_point due;
        QByteArray bytes;
    };

    void serve();
    void closeClient(int &client);
    // The fault the request meets, if any; counts the request.
    std::optional<Fault> faultFor(quint8 function);
    // The reply libmodbus makes for a request (an exception reply for a
    // nonzero code), captured instead of sent.
    QByteArray capturedReply(int client, const uint8_t *request, int length, quint8 exception);
    void sendDueReplies(int client, bool all);
    // Milliseconds until the next delayed reply is due; -1 for none.
    int msToNextReply() const;
    void wake(char command);
    void setPair(quint16 *table, quint16 offset, quint32 value);
    quint32 pair(const quint16 *table, quint16 offset) const;

    _modbus *m_context = nullptr;
    _modbus_mapping_t *m_mapping = nullptr;
    mutable std::mutex m_mutex; // guards m_mapping and m_requests
    std::vector<Request> m_requests;
    std::function<void(const Request &)> m_beforeReply;
    std::vector<Fault> m_faults;                // guarded by m_mutex
    std::array<int, 256> m_functionCounts {};   // server thread only
    std::vector<DelayedReply> m_delayed;        // server thread only

    std::thread m_thread;
    HeldTcpPort m_held; // the thread accepts on it while running
    int m_wakePipe[2] = {-1, -1};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_clientConnected{false};
};
