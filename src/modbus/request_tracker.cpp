/*
 * Keeps the list of Modbus requests in flight and matches each reply to one of them. A request
 * enters through sent or queue, carrying the rolling id that stamp wrote into its frame; a queued
 * record waits until went_out moves it to the back with its link and send time, so records that
 * have gone out stand in the order they went. take matches a reply by its id once the gateway is
 * seen to copy ids, or by order and shape when the id is 0, and hands the matched record back. A
 * request given up becomes an orphan that lingers until its deadline or its late answer, so that
 * answer is swallowed. link_closed empties the whole list.
 */
#include "modbus/request_tracker.h"

#include <algorithm>
#include <iterator>

#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"

namespace modbus {

namespace {
// Whether `reply` answers `asked`, its id aside.
RequestTracker::verdict answers(const request_record& asked, const frame_header& header, const QByteArray& reply)
{
    // The unit is checked first, so a reply from another unit is reported as wrong_unit even when
    // its shape fits.
    if (uint8_t(asked.frame[6]) != header.unit)
        return RequestTracker::verdict::wrong_unit;
    if (!reply_fits_request(asked.frame, reply))
        return RequestTracker::verdict::not_its_answer;
    return RequestTracker::verdict::taken;
}
}  // namespace

uint8_t request_record::function() const
{
    // Byte 7 is the function; a frame too short to hold it gives 0.
    return frame.size() > 7 ? uint8_t(frame[7]) : 0;
}

uint16_t request_record::start() const
{
    // Start register at bytes 8 and 9; 0 if the frame is shorter.
    return word_at(frame, 8);
}

uint16_t request_record::quantity() const
{
    // Quantity at bytes 10 and 11; 0 if the frame is shorter.
    return word_at(frame, 10);
}

uint16_t RequestTracker::stamp(QByteArray& frame)
{
    // Ids run from 1 to 0xFFFF and then wrap to 1, never 0, which take reads as an id the gateway
    // did not copy: after 65535 comes 1.
    last_transaction_ = last_transaction_ == 0xFFFF ? 1 : uint16_t(last_transaction_ + 1);
    set_transaction(frame, last_transaction_);
    return last_transaction_;
}

std::optional<request_record> RequestTracker::make_room()
{
    // Below max_in_flight nothing is dropped.
    if (records_.size() < max_in_flight)
        return std::nullopt;
    // Nobody waits for an orphan: the oldest of them goes first; then the
    // oldest that has not gone out, so that the one on the wire is kept
    // until it ends.
    auto oldest = std::find_if(records_.begin(), records_.end(), [](const request_record& record) { return record.orphan; });
    if (oldest == records_.end())
        oldest = std::find_if(records_.begin(), records_.end(),
                              [](const request_record& record) { return record.queued(); });
    // With neither orphans nor queued records, the oldest record of all is dropped.
    if (oldest == records_.end())
        oldest = records_.begin();
    qCInfo(link_log, "request %u forgotten: too many in flight", unsigned(oldest->transaction));
    request_record dropped = std::move(*oldest);
    records_.erase(oldest);
    // A dropped orphan returns nothing, since nobody waits for it; a live record is returned to
    // the caller.
    if (dropped.orphan)
        return std::nullopt;
    return dropped;
}

request_record& RequestTracker::sent(const QByteArray& frame, request_owner owner, uint8_t purpose)
{
    // Room is made first, so adding this record cannot take the list past max_in_flight.
    make_room();
    request_record record;
    // The id is read from the frame itself, so stamp must already have written it.
    record.transaction = word_at(frame, 0);
    // Only the first 12 bytes (header, function, start, quantity) are kept for matching replies;
    // whole keeps the full frame.
    record.frame = frame.left(read_request_bytes);
    record.whole = frame;
    record.owner = owner;
    record.purpose = purpose;
    records_.push_back(std::move(record));
    qCDebug(link_log, "request %u sent, function %u", unsigned(records_.back().transaction),
            unsigned(records_.back().function()));
    return records_.back();
}

request_record& RequestTracker::queue(const QByteArray& frame, request_owner owner, uint8_t purpose)
{
    request_record& record = sent(frame, owner, purpose);
    // A queued record is a sent record flagged as waiting, and it keeps the id already stamped in
    // its frame.
    record.waiting = true;
    qCInfo(link_log, "request %u queued: another is on the wire, and the gateway has copied no id yet",
           unsigned(record.transaction));
    return record;
}

request_record* RequestTracker::next_queued()
{
    // The first queued record in list order is the next to go out.
    const auto found = std::find_if(records_.begin(), records_.end(),
                                    [](const request_record& record) { return record.queued(); });
    return found == records_.end() ? nullptr : &*found;
}

request_record& RequestTracker::went_out(uint16_t transaction, uint64_t link, qint64 now)
{
    const auto found = std::find_if(records_.begin(), records_.end(), [transaction](const request_record& record) {
        return record.queued() && record.transaction == transaction;
    });
    // The id must belong to a record that is still queued.
    Q_ASSERT(found != records_.end());
    request_record record = std::move(*found);
    records_.erase(found);
    record.waiting = false;
    record.link = link;
    record.sent_at = now;
    // Answered in the order it went out.
    records_.push_back(std::move(record));
    qCDebug(link_log, "request %u sent in its turn", unsigned(transaction));
    return records_.back();
}

std::vector<request_record> RequestTracker::take_queued()
{
    // Removes every queued record and returns them; put_back reinserts such a batch ahead of any
    // record still queued.
    return remove_if([](const request_record& record) { return record.queued(); });
}

void RequestTracker::put_back(std::vector<request_record> queued)
{
    const auto first_queued = std::find_if(records_.begin(), records_.end(),
                                           [](const request_record& record) { return record.queued(); });
    records_.insert(first_queued, std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
}

void RequestTracker::requeue(uint16_t transaction)
{
    const auto found = std::find_if(records_.begin(), records_.end(), [transaction](const request_record& record) {
        // Only a live record that has already gone out is requeued; it loses its link and goes
        // ahead of those already waiting, so it leaves first.
        return !record.orphan && !record.queued() && record.transaction == transaction;
    });
    if (found == records_.end())
        return;
    request_record record = std::move(*found);
    records_.erase(found);
    record.waiting = true;
    record.link = 0;
    qCInfo(link_log, "request %u waits to go out again", unsigned(transaction));
    const auto first_queued = std::find_if(records_.begin(), records_.end(),
                                           [](const request_record& queued) { return queued.queued(); });
    records_.insert(first_queued, std::move(record));
}

bool RequestTracker::on_wire(uint64_t link) const
{
    // True if any record that has gone out, orphan or not, uses this link.
    return any([link](const request_record& record) { return !record.queued() && record.link == link; });
}

bool RequestTracker::orphan_on(uint64_t link) const
{
    return std::any_of(records_.begin(), records_.end(),
                       [link](const request_record& record) { return record.orphan && record.link == link; });
}

void RequestTracker::forget_expired_orphans(qint64 now)
{
    std::erase_if(records_, [now](const request_record& record) {
        // Only orphans expire here, once now reaches their deadline_at; live records are never
        // dropped by time.
        const bool expired = record.orphan && now >= record.deadline_at;
        if (expired)
            qCInfo(link_log, "request %u forgotten: given up, no answer by its deadline", unsigned(record.transaction));
        return expired;
    });
}

RequestTracker::verdict RequestTracker::take(const QByteArray& reply, request_record* answered, qint64 now,
                                             uint64_t link)
{
    const std::optional<frame_header> header = parse_header(reply);
    if (!header)
        return verdict::not_a_frame;
    if (header->protocol != 0)
        return verdict::wrong_protocol;
    // Expired orphans are dropped before matching, so a reply after an orphan's deadline finds no
    // record and comes back unknown_transaction.
    forget_expired_orphans(now);
    // Where the gateway copies ids, an id that is no request's answers
    // nothing, 0 as any other: a stray frame is not taken for the oldest.
    if (header->transaction == 0 && !one_at_a_time(link))
        return verdict::unknown_transaction;
    auto found = records_.end();
    verdict result = verdict::unknown_transaction;
    if (header->transaction != 0) {
        found = std::find_if(records_.begin(), records_.end(), [&](const request_record& record) {
            // A match by id must be on the same link and already sent; a queued record with the
            // same id is never taken.
            return record.link == link && !record.queued() && record.transaction == header->transaction;
        });
        if (found != records_.end()) {
            result = answers(*found, *header, reply);
            // The first fitting reply with a nonzero id marks this link as one whose gateway
            // copies ids.
            if (result == verdict::taken && ids_copied_on_ != link) {
                ids_copied_on_ = link;
                qCInfo(link_log, "the gateway copies ids on this link: requests go out side by side");
            }
        }
    } else {
        // Answered in order: the oldest request it can answer (of two alike,
        // the first sent). A lone request tells why it does not fit.
        found = std::find_if(records_.begin(), records_.end(), [&](const request_record& record) {
            // Without an id, the first record in list order on this link that the reply fits wins,
            // so of two identical reads the earlier one is taken.
            return record.link == link && !record.queued() && answers(record, *header, reply) == verdict::taken;
        });
        if (found != records_.end())
            result = verdict::taken;
        else if (records_.size() == 1 && records_.front().link == link && !records_.front().orphan
                 && !records_.front().queued())
            result = answers(records_.front(), *header, reply);
    }
    if (result != verdict::taken)
        return result;
    const bool orphan = found->orphan;
    // An orphan is erased without being handed back, and the caller learns of it only through
    // answers_orphan; answered may be null when only the verdict is needed.
    if (answered && !orphan)
        *answered = std::move(*found);
    records_.erase(found);
    return orphan ? verdict::answers_orphan : verdict::taken;
}

request_record* RequestTracker::find(uint16_t transaction)
{
    const auto found = std::find_if(records_.begin(), records_.end(), [transaction](const request_record& record) {
        // Orphans are never found here, so orphan() acts on live records only.
        return !record.orphan && record.transaction == transaction;
    });
    return found == records_.end() ? nullptr : &*found;
}

const request_record* RequestTracker::find(uint16_t transaction) const
{
    // The const overload reuses the non-const search and modifies nothing.
    return const_cast<RequestTracker*>(this)->find(transaction);
}

void RequestTracker::orphan(uint16_t transaction)
{
    request_record* record = find(transaction);
    if (!record)
        return;
    if (record->queued()) {
        // It never went out: nothing will answer it.
        qCInfo(link_log, "request %u forgotten: given up before it went out", unsigned(transaction));
        // Erases every record that carries this id.
        std::erase_if(records_, [transaction](const request_record& queued) { return queued.transaction == transaction; });
        return;
    }
    make_orphan(*record);
}

void RequestTracker::make_orphan(request_record& record)
{
    record.orphan = true;
    // own_timer is cleared when the record becomes an orphan.
    record.own_timer.reset();
    qCInfo(link_log, "request %u given up: its sender waits no more", unsigned(record.transaction));
}

std::optional<request_record> RequestTracker::remove(uint16_t transaction)
{
    // Removes all records with the id, orphans included, and returns the first of them.
    std::vector<request_record> removed =
        remove_if([transaction](const request_record& record) { return record.transaction == transaction; });
    if (removed.empty())
        return std::nullopt;
    return std::move(removed.front());
}

std::vector<request_record> RequestTracker::link_closed()
{
    for (const request_record& record : records_)
        if (!record.orphan)
            qCInfo(link_log, "request %u lost with its link", unsigned(record.transaction));
    // The always-true predicate hands back every record, orphans included; the clear then leaves
    // the list empty.
    std::vector<request_record> awaited = remove_if([](const request_record&) { return true; });
    records_.clear();
    return awaited;
}

int RequestTracker::awaited() const
{
    // Counts live records only, since nobody waits for an orphan.
    return int(std::count_if(records_.begin(), records_.end(), [](const request_record& record) { return !record.orphan; }));
}

bool RequestTracker::watched_in_flight() const
{
    // True if any record, orphan or not, is guarded by the watchdog.
    return any([](const request_record& record) { return record.guard == request_guard::watchdog; });
}

bool RequestTracker::own_deadline_in_flight() const
{
    // True if any record, orphan or not, is guarded by its own deadline.
    return any([](const request_record& record) { return record.guard == request_guard::own_deadline; });
}

const char* verdict_text(RequestTracker::verdict verdict)
{
    switch (verdict) {
    case RequestTracker::verdict::taken: return "taken";
    case RequestTracker::verdict::answers_orphan: return "answers a request nobody waits for";
    case RequestTracker::verdict::not_a_frame: return "no Modbus/TCP frame";
    case RequestTracker::verdict::wrong_protocol: return "protocol id not 0";
    case RequestTracker::verdict::unknown_transaction: return "no request in flight with its id";
    case RequestTracker::verdict::wrong_unit: return "unit id not the request's";
    case RequestTracker::verdict::not_its_answer: return "not an answer to its request";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

}  // namespace modbus
