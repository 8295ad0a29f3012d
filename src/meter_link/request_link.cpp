#include "meter_link/request_link.h"

#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

namespace {
const char* request_kind(bool outstanding, bool mapping_read, RequestLink::measurement_read lost)
{
    if (!outstanding)
        return "nothing";
    if (mapping_read)
        return "the assignment read";
    switch (lost) {
    case RequestLink::measurement_read::schedule_step: return "a poll step";
    case RequestLink::measurement_read::mapped_data: return "the mapped-data read";
    case RequestLink::measurement_read::none: break;
    }
    return "a request";
}
}  // namespace

RequestLink::RequestLink(Wiring wiring) : w(std::move(wiring)) {}

// ---- the TCP link ---------------------------------------------------------------

void RequestLink::open_tcp_link()
{
    connect_link(false);
}

void RequestLink::connect_link(bool after_pause)
{
    const QString host = w.remote_host();
    const int port = w.remote_port();
    // A host or port that is none never leads to a connect anywhere.
    if (host.isEmpty() || SockMain::parseDottedDecimal(host).isNull() || port == 0) {
        drop_link();
        return;
    }
    w.sockMain.setRemoteHost(host);
    w.sockMain.setRemotePort(port);
    if (after_pause)
        w.sockMain.connectAfterPause();
    else
        w.sockMain.connectToRemote();
    w.connection_established = true;
}

void RequestLink::reopen_tcp_link()
{
    if (w.sockMain.protocol() != SockMain::Tcp)
        return;
    drop_link();
    open_tcp_link();
}

void RequestLink::reopen_after_lost_reply()
{
    if (w.sockMain.protocol() != SockMain::Tcp)
        return;
    // Requests with deadlines of their own keep a link that still works: the
    // lost request was given up on it, and its late reply is dropped there.
    if (requests_in_flight_.own_deadline_in_flight() && !w.sockMain.linkFailed() && !w.sockMain.malformedReply()) {
        qCInfo(link_log, "link kept for the requests with deadlines of their own");
        return;
    }
    const bool malformed = w.sockMain.malformedReply();
    drop_link();
    connect_link(malformed);
}

void RequestLink::close_tcp_link()
{
    drop_link();
    if (request_outstanding()) {
        w.Timer4.setEnabled(false);
        abandon_request();
    }
}

void RequestLink::close_tcp_link_under_watchdog()
{
    drop_link();
    if (request_outstanding())
        abandon_request();
}

void RequestLink::ensure_tcp_link()
{
    if (w.sockMain.protocol() == SockMain::Udp) {
        w.sockMain.close();
        w.sockMain.setProtocol(SockMain::Tcp);
        w.connection_established = false;
    }
    if (!w.connection_established)
        open_tcp_link();
}

void RequestLink::drop_link()
{
    w.sockMain.close();
    w.connection_established = false;
}

// ---- requests -------------------------------------------------------------------

bool RequestLink::send_frame(QByteArray frame)
{
    const uint16_t transaction = requests_in_flight_.stamp(frame);
    // The whole frame in one write: the gateway receives the same bytes in
    // the same order as byte by byte, without a write and an event-loop round
    // for each.
    if (!w.sockMain.sendData(frame)) {
        qCInfo(link_log, "request %u not sent: %s", unsigned(transaction), qPrintable(w.sockMain.lastError()));
        return false;
    }
    requests_in_flight_.sent(frame);
    return true;
}

bool RequestLink::send_read(QByteArray frame)
{
    if (!send_frame(std::move(frame)))
        return false;
    link_down_ = false;
    return true;
}

bool RequestLink::send_mapped_read(QByteArray frame)
{
    read_in_flight_ = measurement_read::mapped_data;
    return send_frame(std::move(frame));
}

uint16_t RequestLink::take_reply(const QByteArray& reply)
{
    modbus::RequestTracker::answered_request answered;
    const modbus::RequestTracker::verdict verdict = requests_in_flight_.take(reply, &answered);
    // The device answered a request its page has given up: nothing of the
    // answer is taken, but a watchdog that guarded nothing else has had it.
    if (verdict == modbus::RequestTracker::verdict::answers_replaced && !request_outstanding())
        reply_arrived();
    if (verdict != modbus::RequestTracker::verdict::taken) {
        const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
        qCInfo(link_log, "reply dropped, transaction %u, function %u: %s", unsigned(header ? header->transaction : 0),
               unsigned(header ? header->function : 0), modbus::verdict_text(verdict));
        return 0;
    }
    qCDebug(link_log, "reply taken for request %u", unsigned(answered.transaction));
    // The read in flight is answered, unless the reply answers a request with
    // a deadline of its own, whose sender takes it apart.
    if (!answered.own_deadline)
        read_in_flight_ = measurement_read::none;
    return answered.transaction;
}

void RequestLink::answer_taken_apart()
{
    if (!requests_in_flight_.watched_in_flight() && !w.data_recieve)
        w.Timer4.setEnabled(false);
}

void RequestLink::reply_arrived()
{
    w.Timer4.setEnabled(false);
    timeout_flag_ = false;
}

// ---- giving requests up ---------------------------------------------------------

void RequestLink::abandon_request()
{
    requests_in_flight_.forget_all();
    end_poll_wait();
    if (w.requests_given_up)
        w.requests_given_up();
}

void RequestLink::end_poll_wait()
{
    const measurement_read abandoned = outstanding_read();
    read_in_flight_ = measurement_read::none;
    // Nothing can answer the assignment read any more, whoever sent it: the
    // user-assignable page's READ keeps no request outstanding, and left set
    // the read would go out again in place of the next request.
    w.give_up_mapping_read();
    if (w.data_recieve) {
        w.data_recieve = false;
        if (abandoned == measurement_read::schedule_step)
            w.skip_poll_step();
    }
}

void RequestLink::end_outstanding_request()
{
    w.Timer4.setEnabled(false);
    if (!request_outstanding())
        return;
    if (!requests_in_flight_.own_deadline_in_flight()) {
        close_tcp_link();
        return;
    }
    requests_in_flight_.give_up_watched();
    end_poll_wait();
}

void RequestLink::stop_watchdog()
{
    const bool guarding = w.Timer4.isEnabled();
    w.Timer4.setEnabled(false);
    if (guarding)
        end_outstanding_request();
}

void RequestLink::end_measurement_read()
{
    if (outstanding_read() != measurement_read::none)
        end_outstanding_request();
}

RequestLink::measurement_read RequestLink::forget_unsent()
{
    const measurement_read lost = read_in_flight_;
    requests_in_flight_.forget_all();
    return lost;
}

void RequestLink::stop_guarding()
{
    w.Timer4.setEnabled(false);
    read_in_flight_ = measurement_read::none;
}

// Rows of lost values belong to a session's measurements: the assignment
// read, the 4x reads and whatever is sent between sessions write none.
bool RequestLink::lost_values_logged(measurement_read lost) const
{
    return lost != measurement_read::none && w.connection_status && w.logging_on();
}

// A request that could not go out: the link is marked down, the values it
// would have brought are logged as lost, and the link is opened again for the
// next request. Nothing went out, so no watchdog waits for it; only the search
// page keeps its watchdog, which ends a network-block read or an update there.
void RequestLink::reconnect_after_lost_request(measurement_read lost)
{
    const page shown = w.page_shown();
    if (shown == page::measurements)
        w.show_disconnected();
    if (shown != page::search)
        w.Timer4.setEnabled(false);
    link_down_ = true;
    w.Timer3.setEnabled(false);
    w.sockMain.close();
    lose_read(lost, shown != page::search);
    w.connection_established = false;
    open_tcp_link();
}

void RequestLink::mapped_read_failed()
{
    requests_in_flight_.forget_all();
    reconnect_after_lost_request(measurement_read::mapped_data);
}

watchdog_expiry RequestLink::expire(bool mapping_request)
{
    watchdog_expiry found;
    found.outstanding = request_outstanding();
    found.mapping_read = mapping_request && found.outstanding;
    found.lost = outstanding_read();
    found.in_flight = request_kind(found.outstanding, found.mapping_read, found.lost);
    // No reply is taken any more for this request; requests with deadlines
    // of their own are still awaited.
    if (requests_in_flight_.own_deadline_in_flight())
        requests_in_flight_.give_up_watched();
    else
        requests_in_flight_.forget_all();
    read_in_flight_ = measurement_read::none;
    return found;
}

void RequestLink::read_timed_out(measurement_read lost)
{
    lose_read(lost, true);
}

void RequestLink::lose_read(measurement_read lost, bool may_log)
{
    timeout_flag_ = true;
    if (may_log && lost_values_logged(lost))
        w.log_lost_values(lost);
    w.data_recieve = false;
    read_in_flight_ = measurement_read::none;
    if (lost == measurement_read::schedule_step)
        w.skip_poll_step();
}
