#pragma once
// The search page's device discovery: the broadcast of each family, the
// datagrams that come back into the device list, the second-family step
// (Timer8), the search time-out (Timer3), SEARCH DEVICES and the pick of a
// found device. It owns the search's state; the window hands it the controls,
// the public variables and the calls it needs.
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "shared/pages.h"

class IntervalTimer;
class NoDeviceDialog;
class QGroupBox;
class QObject;
class QPushButton;
class QTimer;
class ReportList;
class SockMain;
class TabControl;
class TextBox;

class DeviceSearch {
public:
    struct Wiring {
        QObject& owner;  // parent of the broadcast retry, which it must not outlive
        SockMain& sockMain;
        ReportList& ListView2;
        TextBox& error_in_scan;
        NoDeviceDialog& Form6;
        TextBox& txtHost;
        TabControl& SSTab1;
        QGroupBox& network_parameter_window;
        QPushButton& update;
        IntervalTimer& Timer2;
        IntervalTimer& Timer3;
        IntervalTimer& Timer6;
        IntervalTimer& Timer8;
        // hostname, server_port, then the address, mask and gateway bytes
        std::vector<TextBox*> network_boxes;

        bool& connection_established;

        std::function<page()> page_shown;
        std::function<void()> rerun_search_page;
        std::function<void()> open_tcp_link;
        // Closes the link and nothing else; its requests end with it.
        std::function<void()> drop_link;
        // Closes the TCP link; a request still in flight on it is given up.
        std::function<void()> close_tcp_link;
        std::function<void(int16_t start, uint8_t count)> send_query;
        std::function<void(bool on)> set_holding_request;
        // The network block of the picked device is to be read.
        std::function<void()> expect_block_reply;
        // A network write's echo is awaited no more.
        std::function<void()> forget_write;
    };

    explicit DeviceSearch(Wiring wiring);
    ~DeviceSearch();

    // ---- handlers
    void Command7_Click();
    void ListView2_ItemClick(int row);
    void Timer8_Timer();
    // The search part of Timer3: the no-device dialog once both families had their time.
    void timeout_tick();
    // Timer2 on the search page: the list emptied and the broadcast sent again.
    void search_restart();
    // The device list's columns: address, host name, MAC address.
    void search_list_columns();

    // The UDP branch of send_query.
    void send_search_broadcast();
    // Receive handler, UDP datagrams: the intake at its top, then the
    // search-reply branch of its routing (while searching).
    void udp_intake();
    void search_reply_branch();

    // ---- the page's status box
    // Shows a report that stays in view through the searches the program runs
    // next (the second family's step, a broadcast retry), until the operator
    // picks a device, presses SEARCH DEVICES or leaves the page.
    void hold_report(const QString& text);
    // The page mode's hide: a held report stays.
    void hide_status_unless_held();
    // Another page is shown: a held report goes when the page is entered again.
    void release_report() { report_held_ = false; }

    // ---- the page mode's and the other pages' writes
    void enter() { search_mode_ = true; }
    void leave() { search_mode_ = false; }
    void forget_devices()
    {
        found_device_count_ = 0;
        listed_.clear();
    }
    // The first family's broadcast goes first; Timer8 then starts the second.
    void arm_second_search() { second_search_armed_ = true; }

    // ---- state, read-only
    bool search_mode() const { return search_mode_; }
    uint8_t found_device_count() const { return found_device_count_; }
    bool second_family() const { return second_family_; }
    bool second_search_armed() const { return second_search_armed_; }
    bool search_reply_missing() const { return search_reply_missing_; }
    int broadcast_failures() const { return broadcast_failures_; }
    QTimer* broadcast_retry() const { return broadcast_retry_; }
    static constexpr int broadcast_retry_limit = 3;

    // ---- plain setters, for states no operation reaches directly
    void set_found_device_count(uint8_t count) { found_device_count_ = count; }
    void set_second_family(bool on) { second_family_ = on; }
    void set_second_search_armed(bool on) { second_search_armed_ = on; }
    void set_search_reply_missing(bool on) { search_reply_missing_ = on; }

private:
    // A row this search added: a reply that would give it again adds none.
    struct listed_row {
        bool second_family;
        QString sender;
        QString address;
        QString host_name;
        QString mac_text;
        bool operator==(const listed_row&) const = default;
    };
    // Listed by this search and still in the list.
    bool already_listed(const listed_row& row) const;

    void schedule_broadcast_retry();
    void cancel_broadcast_retry();
    // Hides the status box, a held report too.
    void hide_status();

    Wiring wiring_;

    bool search_mode_ = false;
    uint8_t found_device_count_ = 0;
    bool second_family_ = false;
    bool second_search_armed_ = false;
    bool search_reply_missing_ = false;
    std::vector<listed_row> listed_;
    // Failed broadcasts of this search. A search has one retry waiting at a
    // time, whoever sent the broadcast that failed; it runs after the failing
    // handler has returned.
    int broadcast_failures_ = 0;
    QTimer* broadcast_retry_ = nullptr;
    bool report_held_ = false;
};
