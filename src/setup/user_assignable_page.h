#pragma once
// The "User Assignable Register" page: twenty rows, each taking one of the
// family's measurements into the meter's user-assignable register of its row;
// WRITE sends the taken rows, READ asks the meter for its assignment. It owns
// the page's working state; the window hands it the controls, the public
// variables and the calls it needs.
#include <QByteArray>
#include <array>
#include <cstdint>
#include <functional>

class CheckBox;
class QPushButton;
class DropDown;
class IntervalTimer;
class QGroupBox;
class QLabel;
class TextBox;

class UserAssignablePage {
public:
    struct Wiring {
        QGroupBox& Frame3;
        const std::array<CheckBox*, 20>& Check;
        const std::array<DropDown*, 20>& Combo;
        const std::array<QLabel*, 20>& register_caption;
        TextBox& txtHost;
        QPushButton& write;
        IntervalTimer& Timer4;

        const uint8_t& meter_connected;
        const uint8_t& combo_value;
        uint8_t& ipaddress_check;

        std::function<bool()> ipaddress_value_check;
        // Choice-list index of the meter's family to its register offset.
        std::function<int(int ua_index)> register_address_of;
        // Sends the assignment write, guarded by the watchdog of the page.
        std::function<bool(QByteArray frame)> send_write;
        // The assignment write awaits its answer.
        std::function<bool()> write_awaited;
        // The assignment write goes on with a deadline of its own: the page is left.
        std::function<void()> keep_write_awaited;
        std::function<void()> show_exception_response;
        // Drops what both set-up pages still wait for.
        std::function<void()> abandon_setup_replies;
        // Leaves the device search and reads the meter's assignment block;
        // returns the read's transaction id, 0 when it did not go out.
        std::function<uint16_t()> read_assignment_block;
        std::function<bool(uint16_t transaction)> request_in_flight;
        // Nobody waits for this request any more: its late answer is dropped.
        std::function<void(uint16_t transaction)> give_up;
        // The assignment read is over: no later read is sent in its place.
        std::function<void()> end_assignment_read;
    };

    explicit UserAssignablePage(Wiring wiring);

    // ---- handlers of the page's controls
    void Check_Click(int row);  // row 1..20: Check1..Check20
    void write_Click();
    void read_Click();

    // Every row untaken and without a choice (the page mode runs it).
    void reset_user_assignable_register();
    // No taken row is left without a choice.
    bool check_parameter_selected();
    // Shows combo_value as the choice of row x1 + 1 (0-based); returns 0.
    uint8_t combo_assignement(uint8_t x1);
    // Set: the read-back of the assignment block shows each slot in its row.
    void set_assign_combos_from_mapping(bool on) { assign_combos_from_mapping_ = on; }

    // ---- the ends of the assignment write
    // Its answer while the page watches it, in place of the receive steps 8
    // and 14: the echo empties the rows as they were sent, a refusal keeps
    // them. False when the reply is neither.
    bool take_reply(const QByteArray& reply);
    // Its answer once the page was left: told in a box.
    void answer_apart(const QByteArray& reply);
    // Its own deadline passed or its link closed, the page left.
    void write_ended_unanswered();
    // Gives up READ's read, and lets an awaited write outlive the page: the
    // page's next request, or another page, takes their place.
    void abandon_replies();

    // ---- state, read-only
    uint8_t assigned_byte_count() const { return assigned_byte_count_; }
    bool check_click_suppressed() const { return check_click_suppressed_; }
    bool assignment_write_pending() const { return wiring_.write_awaited(); }
    bool assign_combos_from_mapping() const { return assign_combos_from_mapping_; }

private:
    // The function-16 write of the checked rows' offsets into user_assignable_map.
    QByteArray assignment_write_frame();
    // WRITE can send unless a write is awaited.
    void update_write_button();
    // Empties the rows that are as the write sent them; the others stay.
    void reset_rows_sent();

    Wiring wiring_;

    uint8_t assigned_byte_count_ = 0;
    bool check_click_suppressed_ = false;
    bool first_row_pending_ = false;
    // The choice of each row as the awaited write sent it; -1: not taken.
    std::array<int, 20> sent_choices_{};
    bool assign_combos_from_mapping_ = false;
    uint16_t assignment_read_ = 0;           // transaction of READ's read, 0 when none was sent
};
