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
        IntervalTimer& Timer4;

        const uint8_t& meter_connected;
        const uint8_t& combo_value;
        int16_t& length;
        uint8_t& ipaddress_check;

        std::function<bool()> ipaddress_value_check;
        // Choice-list index of the meter's family to its register offset.
        std::function<int(int ua_index)> register_address_of;
        std::function<bool(QByteArray frame)> send_frame;
        std::function<void()> show_exception_response;
        // Drops what both set-up pages still wait for.
        std::function<void()> abandon_setup_replies;
        // Leaves the device search and reads the meter's assignment block;
        // returns the read's transaction id, 0 when it did not go out.
        std::function<uint16_t()> read_assignment_block;
        std::function<bool(uint16_t transaction)> request_in_flight;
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

    // ---- the receive handler's steps for the page
    // The echo of the assignment write is awaited.
    bool reply_pending() const { return assignment_write_pending_; }
    // Takes the reply in place of steps 8 and 14; false when it answered
    // something else and the page no longer waits.
    bool take_reply(const QByteArray& reply);
    // Gives up the write's echo and READ's read: the page's next request takes their place.
    void abandon_replies();

    // ---- state, read-only
    uint8_t assigned_byte_count() const { return assigned_byte_count_; }
    bool check_click_suppressed() const { return check_click_suppressed_; }
    bool assignment_write_pending() const { return assignment_write_pending_; }
    bool assign_combos_from_mapping() const { return assign_combos_from_mapping_; }

private:
    // The function-16 write of the checked rows' offsets into user_assignable_map.
    QByteArray assignment_write_frame();

    Wiring wiring_;

    uint8_t assigned_byte_count_ = 0;
    bool check_click_suppressed_ = false;
    bool first_row_pending_ = false;
    bool assignment_write_pending_ = false;
    uint16_t assignment_write_register_ = 0; // first register the assignment write writes
    bool assign_combos_from_mapping_ = false;
    uint16_t assignment_read_ = 0;           // transaction of READ's read, 0 when none was sent
};
