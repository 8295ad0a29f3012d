#pragma once
// The Modbus/TCP link to the gateway and the requests on it, in one place:
// the socket's TCP link, the requests in flight with their transaction ids,
// the measurement read outstanding, whether the link is down and whether the
// last read brought no reply, and what giving up a request does. No widgets:
// it drives the socket and the reply watchdog (Timer4), and reaches the poller
// and the log through narrow calls.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "modbus/request_tracker.h"
#include "shared/pages.h"

class IntervalTimer;
class QObject;
class SockMain;
struct watchdog_expiry;

class RequestLink {
public:
    // The measurement read in flight decides what its loss does: only a
    // schedule step's own loss skips the step, and only a measurement read of
    // a running session leaves its values in the log as lost.
    enum class measurement_read : uint8_t { none, schedule_step, mapped_data };

    struct Wiring {
        SockMain& sockMain;
        IntervalTimer& Timer3;
        IntervalTimer& Timer4;
        bool& data_recieve;
        bool& connection_established;
        const bool& connection_status;
        std::function<page()> page_shown;
        // The host box's text when it is a valid address, empty otherwise.
        std::function<QString()> remote_host;
        // The port box as a TCP port; 0 when it holds none.
        std::function<int()> remote_port;
        // "DEVICE DISCONNECTED" in the measurement page's status box.
        std::function<void()> show_disconnected;
        // The assignment read ends unanswered.
        std::function<void()> give_up_mapping_read;
        std::function<void()> skip_poll_step;
        std::function<bool()> logging_on;
        // The values of the read lost to the log (timeout_flag is set):
        // `words`, the registers its answer would have brought.
        std::function<void(measurement_read lost, int16_t words)> log_lost_values;
        // Requests with deadlines of their own ended unanswered: at their
        // deadline, or, in an event of its own, lost with their link. Their
        // owners report them.
        std::function<void(const std::vector<modbus::request_record>& ended, modbus::request_end how)> requests_ended;
        // Parent of the deadline timers.
        QObject& timer_owner;
    };
    explicit RequestLink(Wiring wiring);

    // ---- the TCP link
    // Connects to the boxes' host and port, paced by the socket; with either
    // unusable the socket stays closed and connection_established false.
    void open_tcp_link();
    // Closes the TCP link and connects it afresh, so nothing sent on the old
    // link can be taken as a reply on the new one.
    void reopen_tcp_link();
    // The same for the next request once a request has lost its reply. Like
    // every connect it comes no sooner than a second after the last one (the
    // socket paces them); the requests sent meanwhile wait for the link, and
    // requests queued stay queued for it.
    void reopen_after_lost_reply();
    // Closes the link; a request still outstanding on it is given up.
    void close_tcp_link();
    // Closes the link and gives up what is outstanding on it, but the
    // watchdog that guarded it runs on: its expiry ends what sent it.
    void close_tcp_link_under_watchdog();
    // Back to TCP after the search's UDP; the link stays closed.
    void leave_udp();
    // Back to TCP after the search's UDP, and connected unless it is.
    void ensure_tcp_link();
    // Closes the link and nothing else.
    void drop_link();

    // ---- requests: one record each, from its sending to its one end
    // What a sender says of its request.
    struct request_meta {
        modbus::request_owner owner = modbus::request_owner::measurements;
        uint8_t purpose = 0;
        // Registers of the answer that the receive steps decode (0: none).
        int16_t value_words = 0;
        // 0: the watchdog of the page shown guards it; else a deadline of its
        // own, this long from now.
        int own_deadline_ms = 0;
    };
    // The one way a Modbus/TCP request leaves (any sender): on the TCP link
    // only, with the next transaction id, handed to the socket whole, and
    // recorded until its one end. Its id; 0 when it did not go out (the socket
    // refused it, or the socket is not on TCP). Until the gateway has copied
    // an id, one request at a time is on the wire: the others are queued in
    // the order sent, awaited meanwhile as if they had gone out, and each
    // one's wait (its own deadline, the watchdog) counts from when it goes
    // out (send_next). A link refused or closed by the gateway is no
    // refusal: it is opened again, paced, and the request goes out on it.
    uint16_t send(QByteArray frame, const request_meta& meta);
    bool send_frame(QByteArray frame, const request_meta& meta) { return send(std::move(frame), meta) != 0; }
    // The read that send_query is about to send (none: not a measurement).
    void begin_read(measurement_read read) { read_in_flight_ = read; }
    // send_query's read: the link is up again when it goes out.
    bool send_read(QByteArray frame, const request_meta& meta);
    // The poller's mapped-data read.
    bool send_mapped_read(QByteArray frame);
    // Its sender waits no more for this request: its late answer is dropped,
    // or, one at a time, the link it went out on is opened afresh. One still
    // queued never goes out. The watchdog stops if it guarded this request
    // and nothing else.
    void give_up(uint16_t transaction);
    // A request the watchdog guarded goes on without it, until the same
    // deadline: `interval_ms` from its sending. The watchdog stops if it
    // guards nothing else.
    void keep_awaiting(uint16_t transaction, int interval_ms);
    // Takes a reply that answers a request in flight, into `answered`; any
    // other is dropped (and logged with its id): false.
    bool take_reply(const QByteArray& reply, modbus::request_record& answered);
    // The requests of `owner` with deadlines of their own end now, as lost
    // with their link (it failed under them).
    void end_own_requests(modbus::request_owner owner);
    // The owners of requests ended unanswered (lost with their link, or
    // forgotten beyond the records kept) hear of it now, not in an event of
    // its own (the tool ends before that event would run).
    void report_ended_now();
    // A request with a deadline of its own was answered: the watchdog stops
    // if it guards nothing else, as a reply would have stopped it.
    void answer_taken_apart();
    // A reply came: the watchdog stops and the last read did not time out.
    void reply_arrived();
    // One at a time, what waits its turn goes out once nothing is awaited on
    // the wire: run when a reply's steps or the watchdog's expiry are over,
    // so that what they give up never goes out.
    void send_waiting() { send_next(); }
    // The gateway refused the link, or took it and dropped it before a byte
    // came back: the request on it goes out again on a new link, paced, up to
    // max_resends times and while its own deadline leaves room; with none on
    // a link taken and dropped, the link is opened again, paced, up to
    // max_resends times until an answer comes.
    // Whether so; otherwise the loss is the caller's to handle.
    static constexpr int max_resends = 2;
    bool redial_dropped_link();
    // The gateway has not copied an id on the link now open.
    bool one_at_a_time() const;

    bool request_outstanding() const { return !requests_in_flight_.empty() || w.data_recieve; }
    // The read that data_recieve keeps outstanding; none when nothing is.
    measurement_read outstanding_read() const { return w.data_recieve ? read_in_flight_ : measurement_read::none; }
    measurement_read read_in_flight() const { return read_in_flight_; }
    const modbus::RequestTracker& requests_in_flight() const { return requests_in_flight_; }
    // The last request could not go out, or its link failed.
    const bool& link_down() const { return link_down_; }
    void link_lost() { link_down_ = true; }
    // The last read brought no reply (its values are logged as lost).
    bool timeout_flag() const { return timeout_flag_; }
    void set_timeout_flag(bool timed_out) { timeout_flag_ = timed_out; }

    // ---- giving requests up
    // Gives up the request in flight and closes its link, so its reply can no
    // longer arrive; the next request opens the link again. Requests with a
    // deadline of their own keep the link: the others are given up on it,
    // and their late replies are dropped (one at a time, a given-up request
    // on the wire has its link opened afresh).
    void end_outstanding_request();
    // Stops the watchdog; a request it was guarding is ended.
    void stop_watchdog();
    // Ends the measurement read outstanding, if one is: once the polling kind
    // has changed, its reply would be routed as a read of the new kind.
    void end_measurement_read();
    // A read that did not go out whole: nothing can answer it. Returns it.
    measurement_read forget_unsent();
    // The watchdog stops; no read is in flight.
    void stop_guarding();
    bool lost_values_logged(measurement_read lost) const;
    // A request lost on a polled page: its values logged as lost where they
    // count, its step skipped if it was one, the link opened again.
    void reconnect_after_lost_request(measurement_read lost);
    // The mapped-data read was not sent: it is lost like a read whose link failed.
    void mapped_read_failed();

    // Gives up what is in flight as the watchdog expires, and says what it was.
    watchdog_expiry expire(bool mapping_request);
    // A read given up by the watchdog on a polled page: its values logged as
    // lost where they count, its step skipped if it was one.
    void read_timed_out(measurement_read lost);

private:
    void connect_link();
    // The socket connected: what went out on it is on the wire from now.
    void link_up();
    // `record` is on the wire from now: its wait starts.
    void went_on_wire(modbus::request_record& record);
    void deadline_passed(uint16_t transaction);
    void arm_own_deadline(modbus::request_record& record, int ms);
    // The watchdog stops once it guards no request any more.
    void release_watchdog();
    // One at a time: the queued requests go out in order, each once nothing
    // is awaited on the wire, on a link opened afresh when the one before
    // ended unanswered on it; otherwise every queued request goes out now.
    void send_next();
    // A request ended unanswered: the link is opened afresh where it has to
    // be, and the next request goes out.
    void next_turn();
    // Closes the link and connects it afresh; the queued requests stay.
    void reopen_keeping_queue();
    // One at a time, `record`, on the wire of this link, ends unanswered: the
    // link is to be opened afresh before the next request goes out. Whether so.
    bool ended_unanswered(const modbus::request_record& record);
    bool reopen_due() const;
    // One at a time, with nothing on the wire: the link is opened afresh
    // (queue kept) when the request before ended unanswered on it. Whether so.
    bool reopen_if_due();
    // The link meant to be open is down (refused, or closed by the gateway)
    // with nothing awaited on it: it is opened again, paced, the queued
    // requests kept. Whether so.
    bool reopen_if_down();
    // One at a time: whether a request may go out now, nothing being awaited
    // on the wire nor queued before it.
    bool turn_free();
    // The records of a closed link end: those with deadlines of their own
    // are reported to their owners.
    void link_closed();
    // Tells the owners of requests ended unanswered, once the step that
    // ended them is over.
    void report_later(std::vector<modbus::request_record> ended, modbus::request_end how);
    qint64 now() const;
    // The poll waits no more for the read it sent.
    void end_poll_wait();
    void lose_read(measurement_read lost, bool may_log);
    // The watchdog's requests are given up: their late answers are dropped.
    void give_up_watched();
    // The watchdog's requests are forgotten: nothing answers them any more.
    void forget_watched();

    Wiring w;
    modbus::RequestTracker requests_in_flight_;
    measurement_read read_in_flight_ = measurement_read::none;
    // The registers the measurement read last sent was to bring.
    int16_t read_words_ = 0;
    bool link_down_ = false;
    bool timeout_flag_ = false;
    QElapsedTimer clock_;
    // Ended unanswered, not yet reported to their owners.
    struct unreported_end {
        std::vector<modbus::request_record> records;
        modbus::request_end how;
    };
    std::vector<unreported_end> unreported_;
    // The link on which the request on the wire ended unanswered.
    uint64_t ended_unanswered_on_ = ~uint64_t(0);
    // Links opened again after the gateway dropped them with nothing on them,
    // since the last answer.
    int idle_redials_ = 0;
};

// What the watchdog found in flight when it expired; given up by then.
struct watchdog_expiry {
    bool outstanding = false;
    bool mapping_read = false;  // the assignment read
    RequestLink::measurement_read lost = RequestLink::measurement_read::none;
    const char* in_flight = "nothing";  // for the watchdog's log
};
