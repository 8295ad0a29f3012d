#pragma once
// The Modbus/TCP requests in flight on the link, one record each: what was
// asked (the frame as sent), who asked it, how its wait is timed, and whether
// anybody still waits for it. A reply is taken only when it carries protocol
// id 0, the unit id of a request in flight and the shape of its answer;
// anything else (a reply sent twice, a late one, a stray frame) answers nothing.
//
// Ids count up from 1 and after 65535 start at 1 again: 0 is never given. A
// reply with id 0 comes from a gateway that does not copy the id: it answers
// the oldest request in flight whose answer it can be by what it repeats of
// the request (a write's echo its start register and quantity, a read's answer
// its byte count, a refusal its function).
//
// A record ends exactly once: taken by its answer, given up, timed out, or
// lost with its link. A request its sender has stopped waiting for stays as an
// orphan until its deadline, so that its late answer is known for what it is
// (with ids copied; one at a time its link is opened afresh instead);
// a request that timed out or whose link closed leaves no trace: nothing
// answers it any more, and a later request's answer must not be taken for it.
//
// Whether the gateway copies ids is learnt on each link anew: until it has
// copied one there (an answer carrying the non-zero id of its own request),
// order is the only guide: one request is on the wire at a time, the others
// queued, recorded but not sent, in the order asked. The link decides when
// the next one goes out (RequestLink). Once it has, an answer is matched by
// its id alone: one whose id is no request's (0 included) answers nothing.
#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace modbus {

struct frame_header;

// Who sent a request, and so who reacts to its end.
enum class request_owner : uint8_t {
    measurements,     // the poller's reads: schedule steps, mapped data, the assignment read
    parameter_4x,     // the 4x page
    user_assignable,  // the user-assignable page's WRITE
    network,          // the search page's network block and update
};

// How a request is timed: by the reply watchdog of the page shown, or by a
// deadline of its own once its page is not the one that watches it.
enum class request_guard : uint8_t { watchdog, own_deadline };

// How a request's wait ended, other than by its answer.
enum class request_end : uint8_t { deadline, link_lost };

struct request_record {
    uint16_t transaction = 0;
    QByteArray frame;  // header, function, start register and quantity (function 6: register and value)
    request_owner owner = request_owner::measurements;
    uint8_t purpose = 0;  // the owner's own kind of request
    request_guard guard = request_guard::watchdog;
    bool orphan = false;      // nobody waits for it any more
    int16_t value_words = 0;  // registers of its answer that the receive steps decode
    qint64 sent_at = 0;       // on the link's clock, in ms
    qint64 deadline_at = 0;   // the same clock
    uint64_t link = 0;        // the link it went out on
    // The timer of a deadline of its own, owned by the record.
    std::shared_ptr<QObject> own_timer;
    // Waits its turn, not yet sent (or to be sent again).
    bool waiting = false;
    // With a deadline of its own: how long, counted once it goes out.
    int deadline_ms = 0;
    // The whole frame, values (a password) included, while the request
    // lives: what goes out in its turn, and again when the link it went out
    // on was dropped before anything came back.
    QByteArray whole;
    // Times it was sent again so.
    uint8_t resends = 0;

    bool queued() const { return waiting; }
    uint8_t function() const;
    uint16_t start() const;
    uint16_t quantity() const;
};

class RequestTracker {
public:
    enum class verdict {
        taken,
        answers_orphan,  // the answer to a request nobody waits for: not taken either
        not_a_frame,
        wrong_protocol,
        unknown_transaction,
        wrong_unit,
        not_its_answer
    };

    // Gives `frame` the next transaction id (bytes 0 and 1) and returns it.
    uint16_t stamp(QByteArray& frame);
    // Room for one more record: beyond max_in_flight the oldest orphan, or
    // else the oldest queued record, or else the oldest, is forgotten;
    // returned when it was awaited. The request on the wire of a link with
    // one at a time is never forgotten while something queued can go.
    std::optional<request_record> make_room();
    // `frame` (stamped) has gone out whole: its answer is awaited. The
    // sender fills in the record's times and link.
    request_record& sent(const QByteArray& frame, request_owner owner = request_owner::measurements,
                         uint8_t purpose = 0);
    // `frame` (stamped) waits its turn, unsent: see one_at_a_time.
    request_record& queue(const QByteArray& frame, request_owner owner, uint8_t purpose);
    // The first request queued; none.
    request_record* next_queued();
    // A queued request went out on `link`: it is awaited from now, after
    // those sent before it. Its record.
    request_record& went_out(uint16_t transaction, uint64_t link, qint64 now);
    // Removes and returns the queued requests, oldest first.
    std::vector<request_record> take_queued();
    // Takes back, in front of any queued since, what take_queued returned.
    void put_back(std::vector<request_record> queued);
    // The request `transaction`, sent, waits its turn again, first of all.
    void requeue(uint16_t transaction);
    // The gateway has not copied an id on `link`: only one request at a
    // time goes on the wire there, the others wait their turn.
    bool one_at_a_time(uint64_t link) const { return ids_copied_on_ != link; }
    // A request is awaited on `link`, sent and not given up.
    bool on_wire(uint64_t link) const;
    // A request given up on `link` is still known there.
    bool orphan_on(uint64_t link) const;
    // Takes `reply` when it answers a request in flight; its record leaves the
    // tracker then, into `answered` (if given). Orphans whose deadline is over
    // by `now` are forgotten first.
    // Only requests sent on `link` can be answered.
    verdict take(const QByteArray& reply, request_record* answered = nullptr, qint64 now = 0, uint64_t link = 0);

    // The record of a request in flight, orphans aside.
    request_record* find(uint16_t transaction);
    const request_record* find(uint16_t transaction) const;
    // Its sender waits no more: its late answer is dropped until its deadline,
    // and a deadline timer of its own stops. One queued is forgotten.
    void orphan(uint16_t transaction);
    // The same for every request awaited that `which` selects.
    template <typename Predicate>
    void orphan_if(Predicate which);
    // Forgets, unreported, what `which` selects, orphans included.
    template <typename Predicate>
    void forget_if(Predicate which) { std::erase_if(records_, which); }
    // Removes the record and returns it (its wait is over, unanswered).
    std::optional<request_record> remove(uint16_t transaction);
    // Removes and returns every record that `which` selects, oldest first.
    template <typename Predicate>
    std::vector<request_record> remove_if(Predicate which);
    // The link closed: every record leaves, the ones still awaited returned.
    std::vector<request_record> link_closed();

    // Requests awaited (orphans aside) that `which` selects.
    template <typename Predicate>
    bool any(Predicate which) const;
    bool watched_in_flight() const;
    bool own_deadline_in_flight() const;

    bool empty() const { return awaited() == 0; }
    int size() const { return awaited(); }
    bool in_flight(uint16_t transaction) const { return find(transaction) != nullptr; }
    uint16_t last_transaction() const { return last_transaction_; }
    const std::vector<request_record>& records() const { return records_; }

    // Records kept at most; the oldest is dropped beyond that.
    static constexpr std::size_t max_in_flight = 32;

private:
    int awaited() const;
    void forget_expired_orphans(qint64 now);
    static void make_orphan(request_record& record);

    // Oldest first: a gateway answers in the order it was asked.
    std::vector<request_record> records_;
    uint16_t last_transaction_ = 0;
    // The link on which the gateway has copied an id; none when ~0.
    uint64_t ids_copied_on_ = ~uint64_t(0);
};

template <typename Predicate>
std::vector<request_record> RequestTracker::remove_if(Predicate which)
{
    std::vector<request_record> removed;
    for (auto record = records_.begin(); record != records_.end();) {
        if (!record->orphan && which(*record)) {
            removed.push_back(std::move(*record));
            record = records_.erase(record);
        } else {
            ++record;
        }
    }
    return removed;
}

template <typename Predicate>
void RequestTracker::orphan_if(Predicate which)
{
    // Queued, it never went out: nothing will answer it.
    std::erase_if(records_, [&which](const request_record& record) {
        return !record.orphan && record.queued() && which(record);
    });
    for (request_record& record : records_)
        if (!record.orphan && which(record))
            make_orphan(record);
}

template <typename Predicate>
bool RequestTracker::any(Predicate which) const
{
    for (const request_record& record : records_)
        if (!record.orphan && which(record))
            return true;
    return false;
}

const char* verdict_text(RequestTracker::verdict verdict);

}  // namespace modbus
