#include "modbus/request_tracker.h"

#include <algorithm>

#include "modbus/link_log.h"
#include "modbus/modbus_frames.h"

namespace modbus {

uint16_t RequestTracker::stamp(QByteArray& frame)
{
    last_transaction_ = last_transaction_ == 0xFFFF ? 1 : uint16_t(last_transaction_ + 1);
    set_transaction(frame, last_transaction_);
    return last_transaction_;
}

void RequestTracker::sent(const QByteArray& frame)
{
    const std::optional<frame_header> header = parse_header(frame);
    if (!header)
        return;
    if (in_flight_.size() >= max_in_flight) {
        qCInfo(link_log, "request %u given up: too many in flight", unsigned(in_flight_.front().transaction));
        in_flight_.erase(in_flight_.begin());
    }
    // Header, function, start register and quantity: what its answer is
    // checked against. The values written (a password) are not kept.
    in_flight_.push_back({header->transaction, frame.left(read_request_bytes)});
    qCDebug(link_log, "request %u sent, function %u", unsigned(header->transaction), unsigned(header->function));
}

namespace {
// Whether `reply` answers `sent`, its id aside.
RequestTracker::verdict answers(const QByteArray& sent, const frame_header& header, const QByteArray& reply)
{
    if (uint8_t(sent[6]) != header.unit)
        return RequestTracker::verdict::wrong_unit;
    if (!reply_fits_request(sent, reply))
        return RequestTracker::verdict::not_its_answer;
    return RequestTracker::verdict::taken;
}
}  // namespace

RequestTracker::verdict RequestTracker::match(std::vector<request>& requests, const frame_header& header,
                                              const QByteArray& reply, std::vector<request>::iterator& answered)
{
    answered = std::find_if(requests.begin(), requests.end(),
                            [&](const auto& sent) { return sent.transaction == header.transaction; });
    if (answered == requests.end())
        return verdict::unknown_transaction;
    return answers(answered->frame, header, reply);
}

RequestTracker::verdict RequestTracker::take(const QByteArray& reply, answered_request* answered_id)
{
    answered_request unused;
    answered_request& answered_transaction = answered_id ? *answered_id : unused;
    answered_transaction = {};
    const std::optional<frame_header> header = parse_header(reply);
    if (!header)
        return verdict::not_a_frame;
    if (header->protocol != 0)
        return verdict::wrong_protocol;
    if (header->transaction == 0)
        return take_without_id(*header, reply, answered_transaction);
    std::vector<request>::iterator answered;
    verdict found = match(in_flight_, *header, reply, answered);
    if (found == verdict::taken) {
        answered_transaction = {answered->transaction, answered->own_deadline};
        in_flight_.erase(answered);
        return found;
    }
    if (found != verdict::unknown_transaction || replaced_.empty())
        return found;
    found = match(replaced_, *header, reply, answered);
    if (found != verdict::taken)
        return found;
    replaced_.erase(answered);
    return verdict::answers_replaced;
}

RequestTracker::verdict RequestTracker::take_without_id(const frame_header& header, const QByteArray& reply,
                                                        answered_request& answered)
{
    // A request given up as replaced went out before any request in flight:
    // its answer comes first, and is not taken for the request that replaced it.
    const auto replaced = std::find_if(replaced_.begin(), replaced_.end(), [&](const request& sent) {
        return answers(sent.frame, header, reply) == verdict::taken;
    });
    if (replaced != replaced_.end()) {
        replaced_.erase(replaced);
        return verdict::answers_replaced;
    }
    if (in_flight_.empty())
        return verdict::unknown_transaction;
    // Answered in order: the oldest request it fits (of two identical
    // requests, the first sent). A lone request tells why it does not fit.
    const auto fits = std::find_if(in_flight_.begin(), in_flight_.end(), [&](const request& sent) {
        return answers(sent.frame, header, reply) == verdict::taken;
    });
    if (fits == in_flight_.end())
        return in_flight_.size() == 1 ? answers(in_flight_.front().frame, header, reply) : verdict::unknown_transaction;
    answered = {fits->transaction, fits->own_deadline};
    in_flight_.erase(fits);
    return verdict::taken;
}

void RequestTracker::forget_all()
{
    for (const request& given_up : in_flight_)
        qCInfo(link_log, "request %u given up without a reply", unsigned(given_up.transaction));
    in_flight_.clear();
    replaced_.clear();
}

bool RequestTracker::in_flight(uint16_t transaction) const
{
    return std::any_of(in_flight_.begin(), in_flight_.end(),
                       [transaction](const request& sent) { return sent.transaction == transaction; });
}

void RequestTracker::mark_last_replaceable()
{
    // Requests join at the back: the last one stamped is there if it went out.
    if (!in_flight_.empty() && in_flight_.back().transaction == last_transaction_)
        in_flight_.back().replaceable = true;
}

void RequestTracker::forget_replaced()
{
    for (auto sent = in_flight_.begin(); sent != in_flight_.end();) {
        if (!sent->replaceable) {
            ++sent;
            continue;
        }
        sent = replace(sent);
    }
}

void RequestTracker::give_up(uint16_t transaction)
{
    const auto sent = std::find_if(in_flight_.begin(), in_flight_.end(),
                                   [transaction](const request& awaited) { return awaited.transaction == transaction; });
    if (sent != in_flight_.end())
        replace(sent);
}

void RequestTracker::set_own_deadline(uint16_t transaction)
{
    for (request& sent : in_flight_)
        if (sent.transaction == transaction)
            sent.own_deadline = true;
}

void RequestTracker::give_up_watched()
{
    for (auto sent = in_flight_.begin(); sent != in_flight_.end();)
        sent = sent->own_deadline ? std::next(sent) : replace(sent);
}

bool RequestTracker::watched_in_flight() const
{
    return std::any_of(in_flight_.begin(), in_flight_.end(), [](const request& sent) { return !sent.own_deadline; });
}

bool RequestTracker::own_deadline_in_flight() const
{
    return std::any_of(in_flight_.begin(), in_flight_.end(), [](const request& sent) { return sent.own_deadline; });
}

std::vector<RequestTracker::request>::iterator RequestTracker::replace(std::vector<request>::iterator sent)
{
    qCInfo(link_log, "request %u given up: replaced", unsigned(sent->transaction));
    if (replaced_.size() >= max_in_flight)
        replaced_.erase(replaced_.begin());
    replaced_.push_back(std::move(*sent));
    return in_flight_.erase(sent);
}

const char* verdict_text(RequestTracker::verdict verdict)
{
    switch (verdict) {
    case RequestTracker::verdict::taken: return "taken";
    case RequestTracker::verdict::answers_replaced: return "answers a request given up as replaced";
    case RequestTracker::verdict::not_a_frame: return "no Modbus/TCP frame";
    case RequestTracker::verdict::wrong_protocol: return "protocol id not 0";
    case RequestTracker::verdict::unknown_transaction: return "no request in flight with its id";
    case RequestTracker::verdict::wrong_unit: return "unit id not the request's";
    case RequestTracker::verdict::not_its_answer: return "not an answer to its request";
    }
    return "";
}

}  // namespace modbus
