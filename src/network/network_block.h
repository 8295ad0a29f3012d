#pragma once
// The network block of a picked device: its read into the search page's boxes
// (Timer6), the checks of the address and port boxes, and UPDATE with its
// steps: the protection check, the password write, the write of the block and
// its echo. It owns their state; the window hands it the controls, the public
// variables and the calls it needs.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "shared/pages.h"

class IntervalTimer;
class QGroupBox;
class QPushButton;
class ReportList;
class SockMain;
class TextBox;

class NetworkBlock {
public:
    struct Wiring {
        // The address, mask and gateway bytes, in the block's order.
        std::array<TextBox*, 12> octets;
        TextBox& server_port;
        TextBox& hostname;
        // Cleared with the boxes above when a page mode runs.
        TextBox& ip_address;
        TextBox& subnet_mask;
        TextBox& default_gateway;
        TextBox& enter_4x_value;
        QGroupBox& network_parameter_window;
        QPushButton& update;
        QGroupBox& password_check;
        ReportList& ListView2;
        TextBox& error_in_scan;
        TextBox& transaction;
        IntervalTimer& Timer2;
        IntervalTimer& Timer4;
        IntervalTimer& Timer6;
        SockMain& sockMain;

        const uint8_t& meter_connected;
        bool& connection_established;
        bool& password_check_network;
        bool& write_4x_data;
        int16_t& address_4x;
        uint8_t& I1;
        uint8_t& I2;
        uint8_t& I3;
        uint8_t& I4;

        std::function<page()> page_shown;
        std::function<void()> open_tcp_link;
        // Closes the link and nothing else; its requests end with it.
        std::function<void()> drop_link;
        std::function<void()> close_tcp_link;
        std::function<void(int16_t start, uint8_t count)> send_query;
        std::function<bool(QByteArray frame)> send_frame;
        std::function<void(double value)> DoubleToIEEE32;
        std::function<void(bool on)> set_holding_request;
        std::function<void()> rerun_page_mode;
        // The device search: the picked device's family, and the end of searching.
        std::function<bool()> second_family;
        std::function<void()> leave_search;
        // The 4x page: a read of one of its parameters, and the write frame of
        // the value DoubleToIEEE32 left in I1..I4.
        std::function<void()> request_4x_read;
        std::function<void(const QString& parameter_4x)> write_4x;
        std::function<QByteArray()> write_4x_frame;
        // The password dialogs.
        std::function<void()> clear_password;
        std::function<void()> ask_password;
        std::function<void()> password_accepted;
        std::function<void()> password_refused;
    };

    explicit NetworkBlock(Wiring wiring);

    // ---- handlers
    void Timer6_Timer();
    void update_Click();
    void address_box_Change(TextBox* box);
    void address_box_KeyPress(int& KeyAscii);

    // True when a box the write needs is empty.
    bool check_network_parameter() const;
    void write_network_parameter();
    // Start register of the network block for a meter code; 0 for none.
    static uint16_t network_block_start(int meter_code);
    // Writes the typed password into the meter's Password parameter; false
    // when nothing went out.
    bool password_write(uint16_t password);

    // ---- the receive handler's steps
    // Step 6: the reply to the network-block read, shown on page 2.
    void block_reply();
    // Step 8: a confirmed write restarts the search; true once.
    bool take_restart_search();
    // Steps 10 to 12: the Password parameter's value, the answer to the
    // password write, the echo of the network write.
    void protection_check_reply(double value);
    void password_reply(uint8_t function_byte);
    void network_write_echo(const QByteArray& reply);

    // ---- the other subsystems' writes
    // The network block of the picked device is to be read.
    void expect_block_reply() { network_read_pending_ = true; }
    // A network write's echo is awaited no more.
    void forget_write() { network_write_pending_ = false; }
    void cancel_protection_check() { protection_check_pending_ = false; }
    // A page mode ends an update still under way: the replies to what is sent
    // next (a 4x read of 1.0, a 4x write's echo) must not carry it on.
    void end_update();
    // An exception answered the update: the page is free again.
    void exception_refused();
    // The page modes empty the boxes of the search page and the 4x value.
    void clear_boxes();

    // ---- state, read-only
    bool network_read_pending() const { return network_read_pending_; }
    bool network_write_pending() const { return network_write_pending_; }
    bool restart_search_pending() const { return restart_search_pending_; }
    bool protection_check_pending() const { return protection_check_pending_; }
    // A request of the update is on its way: the protection read, the
    // password write or the network write.
    bool update_request_pending() const
    {
        return protection_check_pending_ || wiring_.password_check_network || network_write_pending_;
    }
    // The update under way asks for the device's password: only then does the
    // password dialog's OK write it.
    bool password_awaited() const { return password_awaited_; }
    const std::array<uint8_t, 61>& network_write_frame() const { return network_write_frame_; }

    // ---- plain setters, for states no operation reaches directly
    void set_network_write_pending(bool on) { network_write_pending_ = on; }
    void set_protection_check_pending(bool on) { protection_check_pending_ = on; }

private:
    void network_block_branch();
    void transmission_failed();

    Wiring wiring_;

    bool network_read_pending_ = false;
    bool network_write_pending_ = false;
    bool restart_search_pending_ = false;
    bool protection_check_pending_ = false;
    bool password_awaited_ = false;
    // Set while the network block's values are written into the boxes: what
    // the device holds is shown as read, the range checks are for typing.
    bool device_values_filling_ = false;
    std::array<uint8_t, 61> network_write_frame_{};
};
