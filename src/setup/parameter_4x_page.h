#pragma once
// The "Read/Write (4x) Register" page: one set-up parameter read or written
// at a time, picked by its position in Combo1, and the two-step start-count
// write of the DR62XX meters. It owns the page's working state; the window
// hands it the controls, the public variables and the calls it needs.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "shared/reply_deadlines.h"

class DropDown;
class IntervalTimer;
class OptionButton;
class QObject;
class QPushButton;
class SockMain;
class TextBox;
struct parameter_4x_entry;
namespace modbus {
class RequestTracker;
struct request_record;
enum class request_end : uint8_t;
}

class Parameter4xPage {
public:
    struct Wiring {
        DropDown& Combo1;
        TextBox& enter_4x_value;
        TextBox& transaction;
        OptionButton& read_select;
        OptionButton& write_select;
        QPushButton& SEND;
        TextBox& txtHost;
        IntervalTimer& Timer4;
        SockMain& sockMain;

        const uint8_t& meter_connected;
        bool& connection_established;
        bool& write_4x_data;
        int16_t& address_4x;
        uint8_t& ipaddress_check;
        // The value bytes of a write, as DoubleToIEEE32 and longTobyte leave them.
        const uint8_t& I1;
        const uint8_t& I2;
        const uint8_t& I3;
        const uint8_t& I4;

        std::function<void(int16_t start, uint8_t count)> send_query;
        // Sends a request of the page as `purpose`, guarded by the watchdog
        // or, with own_deadline_ms, by a deadline of its own; its id, 0 when
        // it did not go out.
        std::function<uint16_t(QByteArray frame, uint8_t purpose, int own_deadline_ms)> send_request;
        // The link's records of the requests in flight.
        std::function<const modbus::RequestTracker&()> requests;
        // The answer to this request is no longer awaited.
        std::function<void(uint16_t transaction)> give_up;
        // A request the watchdog guarded goes on with a deadline of its own,
        // `interval_ms` from its sending.
        std::function<void(uint16_t transaction, int interval_ms)> keep_awaiting;
        // The page's requests with deadlines of their own end now, reported
        // to the page as lost with their link.
        std::function<void()> end_own_requests;
        // The page is the one shown.
        std::function<bool()> page_shown;
        // A request of the page shown went unanswered: it ends as the reply
        // watchdog's expiry ends one there.
        std::function<void()> expire_on_page;
        std::function<double(uint8_t, uint8_t, uint8_t, uint8_t)> IEEE32toDouble;
        std::function<void()> open_tcp_link;
        // Back to TCP after the search's UDP, and connected unless it is.
        std::function<void()> ensure_tcp_link;
        // Closes the link and nothing else; its requests end with it.
        std::function<void()> drop_link;
        std::function<void()> close_tcp_link;
        std::function<bool()> ipaddress_value_check;
        std::function<void(double)> DoubleToIEEE32;  // throws std::overflow_error
        std::function<void(int32_t)> longTobyte;     // throws std::overflow_error
        std::function<void(bool)> set_holding_request;
        std::function<void()> rerun_page_mode_once;
        // Drops what both set-up pages still wait for.
        std::function<void()> abandon_setup_replies;
    };

    explicit Parameter4xPage(Wiring wiring);
    ~Parameter4xPage();
    Parameter4xPage(const Parameter4xPage&) = delete;
    Parameter4xPage& operator=(const Parameter4xPage&) = delete;

    // ---- handlers of the page's controls
    void Combo1_Click();
    void SEND_Click();
    void enter_4x_value_KeyPress(int& KeyAscii);
    void read_select_Click();
    void write_select_Click();

    // Refills Combo1 with the meter's parameters (every page mode runs it).
    void load_4x();
    // Reads or writes the parameter at position `parameter_4x` of Combo1's
    // list, as write_4x_data and the read request say.
    void write_4x(const QString& parameter_4x);
    void set_read_4x_requested(bool requested) { read_4x_requested_ = requested; }
    // The 17-byte function-16 write of address_4x with the value bytes I1..I4.
    QByteArray write_4x_frame() const;

    // ---- the receive handler's steps for the page
    // A value of a holding-register reply (step 7), and its text as the lists show it.
    void value_read(double value, const QString& text);
    // Gives up the page's reads; the writes it sent are still followed.
    void abandon_replies();
    // Takes the answer to a request with a deadline of its own (a limit read,
    // a start-count write's request, a write the page has moved on from since:
    // another pick, SEND or page), `transaction` being the request's id, before
    // any other step sees it: it is the page's alone, whatever page is shown.
    void take_answer(const modbus::request_record& answered, const QByteArray& reply);
    // Requests with deadlines of their own ended unanswered.
    void requests_ended(const std::vector<modbus::request_record>& ended, modbus::request_end how);

    // ---- what ends the requests with a deadline of their own
    // Such a request awaits its answer.
    bool awaits_answer() const;
    // All of them end unanswered, reported by the caller (the watchdog's
    // expiry on this page, which closes their link).
    void end_awaited();
    // The link was closed under the requests in flight: those awaited end,
    // reported with one box.
    void link_given_up();
    // What the status box shows when the page is entered: the notice of a
    // start count left unconfirmed, until the next pick or SEND.
    QString kept_status_text() const;

    // ---- state, read-only
    enum class long_write_step : uint8_t { idle, value_one, count };
    bool read_4x_requested() const { return read_4x_requested_; }
    bool limit_read_pending() const;
    // Requests of the page that await their answer until their own deadline.
    int requests_awaited() const;
    // How long a request sent from now on awaits its answer (tests hold it).
    void set_deadline_interval(int ms) { deadline_ms_ = ms; }
    uint8_t energy_digits() const { return energy_digits_; }
    uint8_t energy_output_code() const { return energy_output_code_; }
    long_write_step long_write_waiting() const;

public:
    // What each request of the page is for.
    enum class purpose : uint8_t {
        replaceable,      // a read or a write that the page's next request takes the place of
        write,            // a write of SEND, followed to its answer
        limit_read,       // the limit of a start count
        count_value_one,  // a start-count write's value 1
        count_value,      // a start-count write's count
    };

private:
    // A start-count write under way: the register and count checked at SEND;
    // its requests are the link's, by their purpose.
    struct count_write {
        uint16_t reg = 0;
        int32_t count = 0;
        int value_one_refused = 0;
        bool moved_on = false;
    };
    enum class answer_kind : uint8_t { echo, refused, other };

    // The page's requests awaited that `which` selects, by id, oldest first.
    std::vector<uint16_t> requests_of_page(const std::function<bool(const modbus::request_record&)>& which) const;
    // Requests of the page in flight for `what`.
    int awaited(purpose what) const;
    uint16_t send(const QByteArray& frame, purpose what, bool own_deadline);
    void give_up_all(purpose what);
    void write_4x(const QString& parameter_4x, const QString& value, bool from_send);
    void write_entry(const parameter_4x_entry* entry, const QString& value, bool from_send);
    void start_count_branch(int index);
    void send_limit_read(int index);
    void start_count_write(const QString& typed);
    void count_write_answer(purpose step, answer_kind kind, uint8_t code);
    void send_count();
    void finish_count_write(answer_kind result, uint8_t code);
    void end_count_write_unconfirmed();
    void report_unconfirmed();
    // The refusal of a write whose page has moved on since.
    static void show_refusal(uint8_t code);
    void run_after_write(std::function<void()> request);
    void run_deferred();
    // The writes sent so far are no longer the operator's news once answered.
    void moved_on();
    // Gives up the reads awaited (but a limit read, if kept), now and again
    // after what waits for a start-count write, which was asked for before.
    void give_up_reads(bool limit_read_kept);
    void open_4x_link();
    void setup_frame_failed();
    void refuse_4x_value(const QString& text);
    void stop_guard();
    void holding_request_answered();
    // The limit read is over, answered or not; what waited for it goes on.
    void end_limit_read();
    void report_disconnected();
    void update_value_mask();

    Wiring wiring_;

    bool read_4x_requested_ = false;
    uint8_t energy_digits_ = 0;
    uint8_t energy_output_code_ = 0;
    int32_t start_count_limit_ = 0;
    int32_t overflow_count_limit_ = 0;
    int32_t entered_count_ = 0;
    std::optional<count_write> count_write_;
    int deadline_ms_ = setup_reply_ms;
    // What the operator asked for while a start-count write runs, in order.
    std::deque<std::function<void()>> after_write_;
    bool start_count_unconfirmed_ = false;
};
