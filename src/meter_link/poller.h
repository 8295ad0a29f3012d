#pragma once
// The poller: which kind of values the polled pages read (measurements,
// mapped data, harmonics, long energy), the schedule step a session is at, the
// assignment read of Timer5 and the twenty mapped values. Timer1 and Timer5
// tick into it; the receive handler's steps call it for the reply's first cell,
// the step advance, the assignment words and the mapped values. It owns the
// polling state; the window hands it the controls, the public variables and
// the calls it needs.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class IntervalTimer;
class ReportList;
struct polling_schedule;

class Poller {
public:
    struct Wiring {
        IntervalTimer& Timer1;
        IntervalTimer& Timer4;
        IntervalTimer& Timer5;
        ReportList& ListView1;

        bool& data_recieve;
        int16_t& length;
        int16_t& starting_address;
        uint8_t& value_row;
        uint8_t& value_column;
        uint8_t& combo_value;
        const uint8_t& meter_connected;
        const bool& connection_status;
        const bool& link_down;
        const std::array<uint8_t, 260>& receive_buffer;

        // The activity square, lit or not.
        std::function<void(bool lit)> show_activity;
        std::function<bool()> polled_page_shown;
        std::function<void()> ensure_tcp_link;
        std::function<void(int16_t start, uint8_t count)> send_query;
        // Sends the mapped-data read as the measurement read in flight; false
        // when the socket refused it.
        std::function<bool(QByteArray frame)> send_mapped_read;
        std::function<void()> mapped_read_failed;
        std::function<int(int ua_index)> register_address_of;
        std::function<std::optional<int>(int register_offset)> combo_address_of;
        // The user-assignable page: whether READ fills its choice lists, and
        // the fill of one slot from combo_value.
        std::function<bool()> assign_combos_from_mapping;
        std::function<void(uint8_t slot)> combo_assignement;
        std::function<bool()> logging_on;
        std::function<void()> log_value;
    };

    // What a Timer1 tick did.
    enum class tick_kind { harmonics_or_energy, normal_data, mapped_data };

    explicit Poller(Wiring wiring);

    // ---- timer ticks
    tick_kind tick();  // Timer1: one read of the polling kind chosen
    void assignment_tick();  // Timer5: the assignment read of the polled pages

    // ---- sessions and page modes
    // CONNECT: the cycle starts at step 1 and a reply is awaited.
    void start_session();
    // Polling stops with the step at resting_step (0 stopped, 1 start again).
    void stop_polling(uint8_t resting_step);
    // Polling waits for the next CONNECT (a list was built, a session ended).
    void disable() { polling_enabled_ = false; }
    void restart_cycle() { poll_step_ = 1; }
    void stop_cycle() { poll_step_ = 0; }
    void skip_poll_step();
    void poll_measurements(bool mapped);
    void poll_harmonics_or_energy(bool long_energy);
    void stop_harmonics_and_energy();
    void expect_poll_reply(bool expected) { poll_reply_pending_ = expected; }
    void forget_mapped_values() { mapped_value_count_ = 0; }
    // The option buttons' state part.
    void choose_normal_data();
    void choose_mapped_data();
    // READ on the user-assignable page.
    void read_assignment_block();

    // ---- the receive handler's steps
    // The cell of the reply's first value; past the end step the cycle
    // starts again.
    void first_cell_of_reply();
    // A reply to a schedule step of a running session moves to the next step.
    void advance_on_reply();
    bool reading_assignment() const { return mapping_request_ && mapping_reply_pending_; }
    void start_assignment_intake();
    // Two slots of the assignment from the receive buffer.
    void assignment_read_back();
    void end_mapping_read() { mapping_request_ = false; }
    // The assignment read given up unanswered (its link closed, its wait
    // cancelled) ends as its reply would: in a session polling starts.
    void give_up_mapping_read();
    // An exception ends the mapping read as its reply would: polling starts.
    void mapping_read_refused();
    void store_mapped_value(double value);
    bool mapped_values_complete() const { return mapped_value_count_ == 20; }
    // The twenty mapped values into the 3x list.
    void mapped_data_display();
    // The values of a mapped-data read that brought none to the log: a row
    // for each entry whose cell the display would fill, in the display's
    // order and named by the entry, as the display logs them.
    void log_mapped_values_lost();

    // ---- state, read-only
    uint8_t poll_step() const { return poll_step_; }
    bool poll_reply_pending() const { return poll_reply_pending_; }
    bool poll_normal_data() const { return poll_normal_data_; }
    bool poll_harmonics() const { return poll_harmonics_; }
    bool poll_long_energy() const { return poll_long_energy_; }
    bool polling_enabled() const { return polling_enabled_; }
    bool mapping_request() const { return mapping_request_; }
    bool mapping_reply_pending() const { return mapping_reply_pending_; }
    uint8_t mapped_value_count() const { return mapped_value_count_; }
    const std::array<uint16_t, 21>& mapped_addresses() const { return mapped_addresses_; }

    // ---- plain setters, for states no operation reaches directly
    void set_poll_step(uint8_t step) { poll_step_ = step; }
    void set_kinds(bool normal_data, bool harmonics, bool long_energy);
    void set_polling_enabled(bool on) { polling_enabled_ = on; }
    void set_mapping_request(bool on) { mapping_request_ = on; }
    void set_mapping_reply_pending(bool on) { mapping_reply_pending_ = on; }

    // One step of the 3x schedule of the meter (the normal-data read).
    void auto_polling();

private:
    void auto_polling_harm();
    void auto_polling_long();
    void run_schedule_step(const polling_schedule& schedule);
    void send_mapped_data_read();
    void arm_poll_watchdog();
    void blink();

    Wiring wiring_;

    uint8_t poll_step_ = 0;
    bool poll_reply_pending_ = false;
    bool poll_normal_data_ = false;
    bool poll_harmonics_ = false;
    bool poll_long_energy_ = false;
    bool polling_enabled_ = false;
    bool blink_state_ = false;
    bool mapping_request_ = false;
    bool mapping_reply_pending_ = false;
    uint8_t mapping_index_ = 0;
    uint8_t mapping_byte_offset_ = 0;
    std::array<double, 21> mapped_values_{};
    uint8_t mapped_value_count_ = 0;
    // Whole 16-bit words as read back: a word that is no offset of the
    // catalogue simply matches nothing.
    std::array<uint16_t, 21> mapped_addresses_{};
    uint8_t parameter_index_ = 0;
    int16_t parameter_address_ = 0;
    uint8_t list_row_ = 0;
    uint8_t list_column_ = 0;
};
