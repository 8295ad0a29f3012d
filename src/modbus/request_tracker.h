#pragma once
// The Modbus/TCP requests in flight on the link. Each request gets its own
// transaction id as it goes out; a reply is taken only when it carries the id,
// protocol id 0 and unit id of a request still in flight and has the shape of
// its answer. Anything else (a reply sent twice, a late one, a stray frame)
// answers nothing.
//
// Ids count up from 1 and after 65535 start at 1 again: 0 is never given. A
// reply with id 0 comes from a gateway that does not copy the id: only its
// place in the stream tells what it answers. The gateway answers in order, so
// it answers first the requests given up as replaced that it fits, and then the
// oldest request in flight that it fits.
#include <QByteArray>
#include <cstdint>
#include <vector>

namespace modbus {

struct frame_header;

class RequestTracker {
public:
    enum class verdict {
        taken,
        answers_replaced,  // the answer to a request given up as replaced: not taken either
        not_a_frame,
        wrong_protocol,
        unknown_transaction,
        wrong_unit,
        not_its_answer
    };

    // Gives `frame` the next transaction id (bytes 0 and 1) and returns it.
    uint16_t stamp(QByteArray& frame);
    // `frame` (stamped) has gone out whole: its reply is awaited.
    void sent(const QByteArray& frame);
    // The request a reply answered.
    struct answered_request {
        uint16_t transaction = 0;  // never 0 for a request: a reply with id 0 gets the request's own
        bool own_deadline = false;
    };
    // Takes `reply` when it answers a request in flight; that request is no
    // longer in flight then, and `answered` (if given) says which it was.
    verdict take(const QByteArray& reply, answered_request* answered = nullptr);
    // A request the reply watchdog guards is in flight.
    bool watched_in_flight() const;
    // No reply is awaited any more (time-out, link closed, send failure).
    void forget_all();
    // The request last stamped, if it went out and is still in flight, is one
    // that its sender's next request replaces: forget_replaced gives it up.
    void mark_last_replaceable();
    // Gives up the requests so marked: nothing waits for them any more, so a
    // late reply to one cannot pass for the reply to a later request. Such a
    // reply is still told apart from a stray one (answers_replaced) until
    // forget_all.
    void forget_replaced();
    // Gives up the request with this id the same way, if it is still in flight.
    void give_up(uint16_t transaction);
    // The request with this id is guarded by a deadline of its sender's own,
    // not by the reply watchdog.
    void set_own_deadline(uint16_t transaction);
    // Gives up, as replaced, every request in flight but those with a
    // deadline of their own.
    void give_up_watched();
    // A request with a deadline of its own is in flight.
    bool own_deadline_in_flight() const;

    bool empty() const { return in_flight_.empty(); }
    // The request with this id still awaits its reply.
    bool in_flight(uint16_t transaction) const;
    int size() const { return int(in_flight_.size()); }
    uint16_t last_transaction() const { return last_transaction_; }

    // Requests kept in flight at most; a request older than that is given up.
    static constexpr std::size_t max_in_flight = 16;

private:
    struct request {
        uint16_t transaction;
        QByteArray frame;
        bool replaceable = false;
        bool own_deadline = false;
    };
    // Finds the request `reply` answers among `requests`.
    static verdict match(std::vector<request>& requests, const frame_header& header, const QByteArray& reply,
                         std::vector<request>::iterator& answered);
    // Moves a request in flight to the replaced ones; the next in flight.
    std::vector<request>::iterator replace(std::vector<request>::iterator sent);
    // Takes a reply with id 0.
    verdict take_without_id(const frame_header& header, const QByteArray& reply, answered_request& answered);

    std::vector<request> in_flight_;
    // Given up as replaced, newest last; at most max_in_flight are kept.
    std::vector<request> replaced_;
    uint16_t last_transaction_ = 0;
};

const char* verdict_text(RequestTracker::verdict verdict);

}  // namespace modbus
