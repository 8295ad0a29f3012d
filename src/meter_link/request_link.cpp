#include "meter_link/request_link.h"

#include <algorithm>
#include <utility>

#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "shared/reply_deadlines.h"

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

RequestLink::RequestLink(Wiring wiring) : w(std::move(wiring))
{
    clock_.start();
    QObject::connect(&w.sockMain, &SockMain::linkUp, &w.timer_owner, [this] { link_up(); });
    // A frame is taken only when its length agrees with its function and byte count.
    w.sockMain.setFrameCheck(modbus::frame_agrees_with_itself);
}

bool RequestLink::one_at_a_time() const
{
    return requests_in_flight_.one_at_a_time(w.sockMain.generation());
}

qint64 RequestLink::now() const
{
    return clock_.elapsed();
}

// ---- the TCP link ---------------------------------------------------------------

void RequestLink::open_tcp_link()
{
    connect_link();
}

void RequestLink::connect_link()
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
    // Paced by the socket: no sooner than a second after the last connect.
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
    // One at a time, only the request on the wire keeps it: what is queued
    // has not gone out and goes out on the next link.
    const bool kept = one_at_a_time()
                          ? requests_in_flight_.on_wire(w.sockMain.generation())
                          : requests_in_flight_.own_deadline_in_flight();
    if (kept && !w.sockMain.linkFailed() && !w.sockMain.malformedReply()) {
        qCInfo(link_log, "link kept for the requests with deadlines of their own");
        send_next();
        return;
    }
    reopen_keeping_queue();
    send_next();
}

void RequestLink::reopen_keeping_queue()
{
    std::vector<modbus::request_record> queued = requests_in_flight_.take_queued();
    drop_link();
    connect_link();
    requests_in_flight_.put_back(std::move(queued));
}

bool RequestLink::redial_dropped_link()
{
    // A link refused, or taken and then closed or reset by the gateway before
    // a byte came back (its one connection slot still taken, say), took
    // nothing: the request on it goes out again on the next link, once the
    // pause allows, while its wait has room. With none on it, a link the
    // gateway took and dropped is still meant to be open for the next one; a
    // refused one is opened by the next request that finds it down.
    const bool refused = w.sockMain.connectFailed();
    if (w.sockMain.protocol() != SockMain::Tcp || !w.connection_established
        || !(w.sockMain.droppedUnanswered() || refused) || !one_at_a_time())
        return false;
    const uint64_t link = w.sockMain.generation();
    modbus::request_record* dropped = nullptr;
    for (const modbus::request_record& record : requests_in_flight_.records())
        if (!record.orphan && !record.queued() && record.link == link)
            dropped = requests_in_flight_.find(record.transaction);
    if (dropped) {
        const qint64 next_connect = now() + w.sockMain.pauseLeftMs();
        if (dropped->resends >= max_resends
            || (dropped->guard == modbus::request_guard::own_deadline && next_connect >= dropped->deadline_at))
            return false;
        ++dropped->resends;
        qCInfo(link_log, "link %s before any answer: request %u goes out again on the next link",
               refused ? "refused" : "dropped", unsigned(dropped->transaction));
        requests_in_flight_.requeue(dropped->transaction);
    } else {
        if (!w.sockMain.droppedUnanswered() || idle_redials_ >= max_resends)
            return false;
        ++idle_redials_;
        qCInfo(link_log, "link dropped before any answer, nothing on it: opened again");
    }
    reopen_keeping_queue();
    send_next();
    return true;
}

void RequestLink::link_up()
{
    // What waited for the connect has only gone out now: its wait counts
    // from here.
    const uint64_t link = w.sockMain.generation();
    std::vector<uint16_t> out;
    for (const modbus::request_record& record : requests_in_flight_.records())
        if (!record.orphan && !record.queued() && record.link == link)
            out.push_back(record.transaction);
    for (const uint16_t transaction : out)
        went_on_wire(*requests_in_flight_.find(transaction));
}

void RequestLink::went_on_wire(modbus::request_record& record)
{
    record.sent_at = now();
    if (record.guard == modbus::request_guard::own_deadline) {
        arm_own_deadline(record, record.deadline_ms);
        return;
    }
    // A request given up before its answer is known by it until then.
    record.deadline_at = record.sent_at + std::max(w.Timer4.interval(), setup_reply_ms);
    // The watchdog its sender armed guards it from now.
    if (w.Timer4.isEnabled())
        w.Timer4.restart();
}

void RequestLink::close_tcp_link()
{
    const bool outstanding = request_outstanding();
    drop_link();
    if (outstanding) {
        w.Timer4.setEnabled(false);
        end_poll_wait();
    }
}

void RequestLink::close_tcp_link_under_watchdog()
{
    const bool outstanding = request_outstanding();
    drop_link();
    if (outstanding)
        end_poll_wait();
}

void RequestLink::leave_udp()
{
    if (w.sockMain.protocol() != SockMain::Udp)
        return;
    drop_link();
    w.sockMain.setProtocol(SockMain::Tcp);
}

void RequestLink::ensure_tcp_link()
{
    leave_udp();
    if (!w.connection_established)
        open_tcp_link();
}

void RequestLink::drop_link()
{
    w.sockMain.close();
    w.connection_established = false;
    link_closed();
}

void RequestLink::link_closed()
{
    // Committed before any owner reports: nothing sent on the closed link
    // can be taken for the answer to a request on the next one.
    std::vector<modbus::request_record> lost = requests_in_flight_.link_closed();
    std::erase_if(lost, [](const modbus::request_record& record) {
        return record.guard != modbus::request_guard::own_deadline;
    });
    report_later(std::move(lost), modbus::request_end::link_lost);
}

void RequestLink::report_later(std::vector<modbus::request_record> ended, modbus::request_end how)
{
    if (ended.empty())
        return;
    const bool report_due = !unreported_.empty();
    unreported_.push_back({std::move(ended), how});
    // Told in an event of its own: what an owner does then (a box, a page
    // mode) does not run inside the step that ended them, whose steps go on.
    if (!report_due)
        QMetaObject::invokeMethod(&w.timer_owner, [this] { report_ended_now(); }, Qt::QueuedConnection);
}

void RequestLink::report_ended_now()
{
    const std::vector<unreported_end> ended = std::exchange(unreported_, {});
    if (!w.requests_ended)
        return;
    for (const unreported_end& group : ended)
        w.requests_ended(group.records, group.how);
}

// ---- requests -------------------------------------------------------------------

uint16_t RequestLink::send(QByteArray frame, const request_meta& meta)
{
    uint64_t link = w.sockMain.generation();
    // What went out on a link closed since is answered by nothing now: the
    // watchdog's requests are over, the others end at their own deadlines.
    requests_in_flight_.forget_if([link](const modbus::request_record& record) {
        return !record.queued() && record.link != link
               && (record.orphan || record.guard == modbus::request_guard::watchdog);
    });
    // A Modbus request goes out on the Modbus/TCP link alone, never as a datagram.
    if (w.sockMain.protocol() != SockMain::Tcp) {
        qCInfo(link_log, "request not sent: the socket is not on TCP");
        return 0;
    }
    const uint16_t transaction = requests_in_flight_.stamp(frame);
    if (reopen_if_down())
        link = w.sockMain.generation();
    // One at a time, a request waits its turn behind the one on the wire and
    // those queued before it (send_next).
    const bool queued = one_at_a_time() && !turn_free();
    if (!queued && reopen_if_due())
        link = w.sockMain.generation();
    // The whole frame in one write: the gateway receives the same bytes in
    // the same order as byte by byte, without a write and an event-loop round
    // for each.
    if (!queued && !w.sockMain.sendData(frame)) {
        qCInfo(link_log, "request %u not sent: %s", unsigned(transaction), qPrintable(w.sockMain.lastError()));
        return 0;
    }
    // Beyond the records kept, the oldest goes: its owner hears of it as of
    // a deadline passed.
    if (std::optional<modbus::request_record> dropped = requests_in_flight_.make_room()) {
        if (dropped->guard == modbus::request_guard::own_deadline)
            report_later({std::move(*dropped)}, modbus::request_end::deadline);
    }
    modbus::request_record& record = queued ? requests_in_flight_.queue(frame, meta.owner, meta.purpose)
                                            : requests_in_flight_.sent(frame, meta.owner, meta.purpose);
    record.value_words = meta.value_words;
    // Its wait is counted once it goes out.
    if (meta.own_deadline_ms > 0) {
        record.guard = modbus::request_guard::own_deadline;
        record.deadline_ms = meta.own_deadline_ms;
    }
    if (queued)
        return transaction;
    record.link = link;
    record.sent_at = now();
    if (meta.own_deadline_ms > 0) {
        arm_own_deadline(record, meta.own_deadline_ms);
    } else {
        // A request given up before its answer is known by it until then.
        record.deadline_at = record.sent_at + std::max(w.Timer4.interval(), setup_reply_ms);
    }
    return transaction;
}

void RequestLink::arm_own_deadline(modbus::request_record& record, int ms)
{
    record.guard = modbus::request_guard::own_deadline;
    record.deadline_at = now() + ms;
    auto* timer = new IntervalTimer(QStringLiteral("setup_deadline"), std::max(ms, 1), true, &w.timer_owner);
    const uint16_t transaction = record.transaction;
    QObject::connect(timer, &IntervalTimer::Timer, timer, [this, transaction] { deadline_passed(transaction); });
    // Possibly ended from its own tick: deleted once that has returned, and silent from now.
    record.own_timer = std::shared_ptr<QObject>(timer, [](QObject* ended) {
        ended->blockSignals(true);
        ended->deleteLater();
    });
}

void RequestLink::deadline_passed(uint16_t transaction)
{
    if (const modbus::request_record* record = requests_in_flight_.find(transaction))
        ended_unanswered(*record);
    std::optional<modbus::request_record> ended = requests_in_flight_.remove(transaction);
    if (!ended)
        return;
    qCInfo(link_log, "request %u unanswered at its own deadline", unsigned(transaction));
    // The next request is on its way, on a link opened afresh where it has
    // to be, before the owner tells of this end.
    next_turn();
    if (w.requests_ended)
        w.requests_ended({std::move(*ended)}, modbus::request_end::deadline);
}

void RequestLink::keep_awaiting(uint16_t transaction, int interval_ms)
{
    modbus::request_record* record = requests_in_flight_.find(transaction);
    if (!record || record->guard == modbus::request_guard::own_deadline)
        return;
    record->deadline_ms = interval_ms;
    if (record->queued()) {
        // Its whole wait once it goes out.
        record->guard = modbus::request_guard::own_deadline;
        release_watchdog();
        return;
    }
    arm_own_deadline(*record, int(std::max<qint64>(1, record->sent_at + interval_ms - now())));
    release_watchdog();
}

void RequestLink::give_up(uint16_t transaction)
{
    const modbus::request_record* record = requests_in_flight_.find(transaction);
    if (!record)
        return;
    const bool watched = record->guard == modbus::request_guard::watchdog;
    // One at a time, the link it went out on is opened afresh instead: no
    // orphan is kept, whose late answer would look like the next one's.
    if (ended_unanswered(*record))
        requests_in_flight_.remove(transaction);
    else
        requests_in_flight_.orphan(transaction);
    if (watched)
        release_watchdog();
    next_turn();
}

bool RequestLink::ended_unanswered(const modbus::request_record& record)
{
    if (!one_at_a_time() || record.queued() || record.orphan
        || record.link != w.sockMain.generation())
        return false;
    ended_unanswered_on_ = w.sockMain.generation();
    return true;
}

bool RequestLink::reopen_due() const
{
    const uint64_t link = w.sockMain.generation();
    return ended_unanswered_on_ == link || requests_in_flight_.orphan_on(link);
}

bool RequestLink::turn_free()
{
    const uint64_t link = w.sockMain.generation();
    // A watched request on the wire that no running watchdog guards any more
    // would hold the turn for ever: it is given up.
    if (!w.Timer4.isEnabled()) {
        std::vector<uint16_t> unguarded;
        for (const modbus::request_record& record : requests_in_flight_.records())
            if (!record.orphan && !record.queued() && record.link == link
                && record.guard == modbus::request_guard::watchdog)
                unguarded.push_back(record.transaction);
        for (const uint16_t transaction : unguarded) {
            qCInfo(link_log, "request %u given up: no watchdog guards it any more", unsigned(transaction));
            ended_unanswered(*requests_in_flight_.find(transaction));
            requests_in_flight_.remove(transaction);
        }
    }
    return !requests_in_flight_.on_wire(link) && requests_in_flight_.next_queued() == nullptr;
}

void RequestLink::next_turn()
{
    if (w.sockMain.protocol() != SockMain::Tcp || !w.connection_established)
        return;
    // Closed at once: a late answer can come only on a closed link.
    reopen_if_due();
    send_next();
}

bool RequestLink::reopen_if_due()
{
    if (!one_at_a_time() || requests_in_flight_.on_wire(w.sockMain.generation())
        || !reopen_due())
        return false;
    qCInfo(link_log, "link opened afresh: the request on it ended unanswered");
    reopen_keeping_queue();
    return true;
}

bool RequestLink::reopen_if_down()
{
    // A link refused, or closed by the gateway since its last answer (an idle
    // time-out), is no reason to fail a request: it waits for the next
    // connect, paced as every connect is. What is awaited on such a link is
    // left to the report of its loss (redial_dropped_link and the page's
    // handler), which is on its way.
    if (w.sockMain.protocol() != SockMain::Tcp || !w.connection_established
        || !(w.sockMain.linkFailed() || w.sockMain.closedByPeer())
        || requests_in_flight_.on_wire(w.sockMain.generation()))
        return false;
    qCInfo(link_log, "link found down: opened again for the request (%s)",
           w.sockMain.linkFailed() ? qPrintable(w.sockMain.lastError()) : "closed by the gateway");
    reopen_keeping_queue();
    return true;
}

void RequestLink::release_watchdog()
{
    // Nothing left for it to guard: its expiry would end what the page shown
    // is doing now for a request that is no longer its own.
    if (w.Timer4.isEnabled() && !requests_in_flight_.watched_in_flight() && !w.data_recieve) {
        qCInfo(link_log, "watchdog stopped: it guards nothing any more");
        w.Timer4.setEnabled(false);
    }
}

void RequestLink::send_next()
{
    if (w.sockMain.protocol() != SockMain::Tcp || !w.connection_established)
        return;
    while (modbus::request_record* next = requests_in_flight_.next_queued()) {
        if (one_at_a_time()) {
            if (requests_in_flight_.on_wire(w.sockMain.generation()))
                return;
            if (reopen_if_due())
                next = requests_in_flight_.next_queued();
        }
        if (reopen_if_down())
            next = requests_in_flight_.next_queued();
        const uint16_t transaction = next->transaction;
        if (!w.sockMain.sendData(next->whole)) {
            qCInfo(link_log, "request %u not sent: %s", unsigned(transaction), qPrintable(w.sockMain.lastError()));
            std::vector<modbus::request_record> lost;
            if (std::optional<modbus::request_record> record = requests_in_flight_.remove(transaction);
                record && record->guard == modbus::request_guard::own_deadline)
                lost.push_back(std::move(*record));
            report_later(std::move(lost), modbus::request_end::link_lost);
            continue;
        }
        modbus::request_record& record = requests_in_flight_.went_out(transaction, w.sockMain.generation(), now());
        // Its whole wait counts from now, as that of a request that goes out
        // at once; the watchdog its sender armed guards it from now, though a
        // reply to the request before may have stopped it meanwhile.
        if (record.guard == modbus::request_guard::watchdog)
            w.Timer4.setEnabled(true);
        went_on_wire(record);
    }
}

void RequestLink::end_own_requests(modbus::request_owner owner)
{
    report_later(requests_in_flight_.remove_if([owner](const modbus::request_record& record) {
        return record.owner == owner && record.guard == modbus::request_guard::own_deadline;
    }), modbus::request_end::link_lost);
}

bool RequestLink::send_read(QByteArray frame, const request_meta& meta)
{
    read_words_ = meta.value_words;
    if (send(std::move(frame), meta) == 0)
        return false;
    link_down_ = false;
    return true;
}

bool RequestLink::send_mapped_read(QByteArray frame)
{
    read_in_flight_ = measurement_read::mapped_data;
    read_words_ = 40;
    return send(std::move(frame), {.purpose = uint8_t(measurement_read::mapped_data), .value_words = read_words_}) != 0;
}

bool RequestLink::take_reply(const QByteArray& reply, modbus::request_record& answered)
{
    // The next request waits until the answer's steps have run
    // (send_waiting): they may give it up before it goes out.
    const modbus::RequestTracker::verdict verdict =
        requests_in_flight_.take(reply, &answered, now(), w.sockMain.generation());
    // The device answered a request its sender has given up: nothing of the
    // answer is taken, but a watchdog that guarded nothing else has had it.
    if (verdict == modbus::RequestTracker::verdict::answers_orphan && !request_outstanding())
        reply_arrived();
    if (verdict == modbus::RequestTracker::verdict::taken)
        idle_redials_ = 0;
    if (verdict != modbus::RequestTracker::verdict::taken) {
        const std::optional<modbus::frame_header> header = modbus::parse_header(reply);
        qCInfo(link_log, "reply dropped, transaction %u, function %u: %s", unsigned(header ? header->transaction : 0),
               unsigned(header ? header->function : 0), modbus::verdict_text(verdict));
        return false;
    }
    answered.own_timer.reset();
    qCDebug(link_log, "reply taken for request %u", unsigned(answered.transaction));
    // The read in flight is answered, unless the reply answers a request with
    // a deadline of its own, whose sender takes it apart.
    if (answered.guard != modbus::request_guard::own_deadline)
        read_in_flight_ = measurement_read::none;
    return true;
}

void RequestLink::answer_taken_apart()
{
    release_watchdog();
}

void RequestLink::reply_arrived()
{
    w.Timer4.setEnabled(false);
    timeout_flag_ = false;
    // One at a time, a watched request on the wire now went out in the turn
    // this reply ended: the watchdog guards it.
    if (one_at_a_time() && requests_in_flight_.any([this](const modbus::request_record& record) {
            return !record.queued() && record.link == w.sockMain.generation()
                   && record.guard == modbus::request_guard::watchdog;
        }))
        w.Timer4.restart();
}

// ---- giving requests up ---------------------------------------------------------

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
    give_up_watched();
    end_poll_wait();
}

void RequestLink::give_up_watched()
{
    std::vector<uint16_t> on_wire;
    for (const modbus::request_record& record : requests_in_flight_.records())
        if (record.guard == modbus::request_guard::watchdog && ended_unanswered(record))
            on_wire.push_back(record.transaction);
    for (const uint16_t transaction : on_wire)
        requests_in_flight_.remove(transaction);
    requests_in_flight_.orphan_if(
        [](const modbus::request_record& record) { return record.guard == modbus::request_guard::watchdog; });
    next_turn();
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
    forget_watched();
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
    drop_link();
    lose_read(lost, shown != page::search);
    open_tcp_link();
}

void RequestLink::forget_watched()
{
    requests_in_flight_.forget_if([](const modbus::request_record& record) {
        return !record.orphan && record.guard == modbus::request_guard::watchdog;
    });
}

void RequestLink::mapped_read_failed()
{
    forget_watched();
    reconnect_after_lost_request(measurement_read::mapped_data);
}

watchdog_expiry RequestLink::expire(bool mapping_request)
{
    watchdog_expiry found;
    found.outstanding = request_outstanding();
    found.mapping_read = mapping_request && found.outstanding;
    found.lost = outstanding_read();
    found.in_flight = request_kind(found.outstanding, found.mapping_read, found.lost);
    // No reply is taken any more for what the watchdog guarded: it timed
    // out, and a later request's answer must not pass for its own. Requests
    // with deadlines of their own are still awaited.
    // One at a time, the next request goes out on a link opened afresh: the
    // expiry's handler reopens or closes the link.
    for (const modbus::request_record& record : requests_in_flight_.records())
        if (record.guard == modbus::request_guard::watchdog)
            ended_unanswered(record);
    forget_watched();
    read_in_flight_ = measurement_read::none;
    // What is queued goes out once the expiry's handler has run (send_waiting).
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
        w.log_lost_values(lost, read_words_);
    w.data_recieve = false;
    read_in_flight_ = measurement_read::none;
    if (lost == measurement_read::schedule_step)
        w.skip_poll_step();
}
