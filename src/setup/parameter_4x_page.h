#pragma once
// The "Read/Write (4x) Register" page: one set-up parameter read or written
// at a time, picked by its position in Combo1, and the two-step start-count
// write of the DR62XX meters. It owns the page's working state; the window
// hands it the controls, the public variables and the calls it needs.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

class DropDown;
class IntervalTimer;
class OptionButton;
class QPushButton;
class SockMain;
class TextBox;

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
        int16_t& length;
        uint8_t& ipaddress_check;
        // The value bytes of a write, as DoubleToIEEE32 and longTobyte leave them.
        const uint8_t& I1;
        const uint8_t& I2;
        const uint8_t& I3;
        const uint8_t& I4;

        std::function<void(int16_t start, uint8_t count)> send_query;
        std::function<bool(QByteArray frame)> send_frame;
        std::function<bool()> request_in_flight;
        std::function<void()> open_tcp_link;
        std::function<void()> close_tcp_link;
        std::function<bool()> ipaddress_value_check;
        std::function<void(double)> DoubleToIEEE32;  // throws std::overflow_error
        std::function<void(int32_t)> longTobyte;     // throws std::overflow_error
        std::function<void(bool)> set_holding_request;
        std::function<void()> show_exception_response;
        std::function<void()> rerun_page_mode_once;
        // Drops what both set-up pages still wait for.
        std::function<void()> abandon_setup_replies;
    };

    explicit Parameter4xPage(Wiring wiring);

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
    // The replies the page still waits for besides a plain read or write: a
    // limit read, the three echoes of a start-count write.
    bool reply_pending() const;
    // Takes such a reply (step 8); false when it answered something else and
    // the page no longer waits.
    bool take_reply(const QByteArray& reply);
    // True once after a limit read, whose success is not shown.
    bool take_success_text_suppressed();
    void abandon_replies();

    // ---- state, read-only
    enum class long_write_step : uint8_t { idle, first_echo, duplicate_echo, count_echo };
    bool read_4x_requested() const { return read_4x_requested_; }
    bool limit_read_pending() const { return limit_read_pending_; }
    bool success_text_suppressed() const { return success_text_suppressed_; }
    uint8_t energy_digits() const { return energy_digits_; }
    uint8_t energy_output_code() const { return energy_output_code_; }
    long_write_step long_write_waiting() const { return long_write_waiting_; }

private:
    void start_count_branch(int index);
    void start_count_write();
    void store_start_count_limit(double value);
    void open_4x_link();
    void setup_frame_failed();
    void refuse_4x_value(const QString& text);
    void update_value_mask();
    void end_long_write();

    Wiring wiring_;

    bool read_4x_requested_ = false;
    bool limit_read_pending_ = false;
    bool success_text_suppressed_ = false;
    bool long_write_second_ = false;     // the count's own frame is being sent
    uint8_t energy_digits_ = 0;
    uint8_t energy_output_code_ = 0;
    int32_t start_count_limit_ = 0;
    int32_t overflow_count_limit_ = 0;
    int32_t entered_count_ = 0;
    long_write_step long_write_waiting_ = long_write_step::idle; // echo the start-count write awaits
    uint16_t long_write_register_ = 0;   // register its frames write
    int long_write_index_ = -1;          // Combo1 index it was sent for
    uint16_t limit_register_read_ = 0;   // register of the limit read in flight
};
