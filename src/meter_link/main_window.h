#pragma once
// The main window: the controls, the timers, the page modes, the public
// variables and the receive handler as the ordered chain of its steps. Each
// subsystem is an object of its own that owns its state: the request link and
// the poller (meter_link/), the log book (excel_log/), the set-up pages
// (setup/), the device search and the network block (network/). Their
// connect_*_events() files build them and wire them to the controls.
#include <QDateTime>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <cstdint>

#include "platform/controls.h"
#include "platform/report_list.h"
#include "platform/tab_control.h"
#include "modbus/request_tracker.h"
#include "shared/pages.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class IntervalTimer;
class SockMain;
class MeterSelectionDialog;
class NoDeviceDialog;
class Parameter4xPage;
class UserAssignablePage;
class DeviceSearch;
class NetworkBlock;
class LogBook;
class Poller;
class RequestLink;
struct watchdog_expiry;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // What the constructor builds: the whole window, or, at the program's
    // start, the meter choice (Form7) alone, shown at once, so that the
    // operator sees it while the rest is built.
    enum class start_up { whole, meter_choice_first };
    explicit MainWindow(QWidget* parent = nullptr, start_up how = start_up::whole);
    ~MainWindow() override;
    // After a meter-choice-first construction: builds the rest and runs
    // Form_Load, once, when the meter choice has been painted or is answered,
    // whichever comes first. Nothing for a window built whole.
    void complete_start_up();

    // ---- public variables -------------------------------------------------
    uint8_t meter_connected = 0;
    bool connection_status = false;
    bool connection_established = false;
    bool data_recieve = false;
    int16_t length = 0;
    int16_t starting_address = 0;
    bool write_4x_data = false;
    bool password_check_network = false;
    int16_t address_4x = 0;
    uint8_t combo_value = 0;
    uint8_t ipaddress_check = 0;
    uint8_t I1 = 0, I2 = 0, I3 = 0, I4 = 0;

    // ---- controls: top bar ------------------------------------------------
    QLabel* Label1 = nullptr;
    TextBox* txtHost = nullptr;
    QLabel* Label2 = nullptr;
    TextBox* txtPort = nullptr;
    QPushButton* cmdConnect = nullptr;
    ColourLabel* Label3 = nullptr;
    QLabel* excel_label = nullptr;
    TextBox* excel_address = nullptr;
    OptionButton* normal_data = nullptr;
    OptionButton* mapped_data = nullptr;
    QLabel* Label36 = nullptr;
    TextBox* txtmtr = nullptr;
    // Says that a log is not saved, for as long as one stays unsaved (the
    // status box's texts come and go with the replies).
    QLabel* log_not_saved = nullptr;
    TabControl* SSTab1 = nullptr;

    // ---- page 0: Read/Write (4x) Register ---------------------------------
    QLabel* Picture1 = nullptr;
    TextBox* transaction = nullptr;
    QGroupBox* Frame2 = nullptr;
    OptionButton* read_select = nullptr;
    OptionButton* write_select = nullptr;
    DropDown* Combo1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label4 = nullptr;  // "Parameter"
    QLabel* Label5 = nullptr;  // "Value"
    TextBox* enter_4x_value = nullptr;
    QPushButton* SEND = nullptr;

    // ---- page 1: Read Only (3x) Register ----------------------------------
    ReportList* ListView1 = nullptr;
    TextBox* ipaddress_check_for_3x = nullptr;

    // ---- page 2: SEARCH DEVICES -------------------------------------------
    ReportList* ListView2 = nullptr;
    QPushButton* Command7 = nullptr;
    TextBox* error_in_scan = nullptr;
    TextBox* ip_address_byte_1 = nullptr;
    TextBox* ip_address_byte_2 = nullptr;
    TextBox* ip_address_byte_3 = nullptr;
    TextBox* ip_address_byte_4 = nullptr;
    QGroupBox* network_parameter_window = nullptr;
    TextBox* subnet_mask_byte_1 = nullptr;
    TextBox* subnet_mask_byte_2 = nullptr;
    TextBox* subnet_mask_byte_3 = nullptr;
    TextBox* subnet_mask_byte_4 = nullptr;
    TextBox* default_gateway_byte_1 = nullptr;
    TextBox* default_gateway_byte_2 = nullptr;
    TextBox* default_gateway_byte_3 = nullptr;
    TextBox* default_gateway_byte_4 = nullptr;
    TextBox* server_port = nullptr;
    TextBox* hostname = nullptr;
    QPushButton* update = nullptr;
    QPushButton* Command5 = nullptr;  // factory default: never shown, does nothing
    TextBox* ip_address = nullptr;
    TextBox* subnet_mask = nullptr;
    TextBox* default_gateway = nullptr;
    QGroupBox* password_check = nullptr;

    // ---- page 3: User Assignable Register ---------------------------------
    QGroupBox* Frame3 = nullptr;
    std::array<CheckBox*, 20> Check{};      // Check1 .. Check20
    std::array<QLabel*, 20> register_caption{}; // Label16 .. Label35
    std::array<DropDown*, 20> Combo{};      // Combo2 .. Combo21
    QPushButton* read = nullptr;
    QPushButton* write = nullptr;

    // ---- pages 4 and 5 ----------------------------------------------------
    ReportList* ListView3 = nullptr;
    ReportList* ListView4 = nullptr;

    // ---- socket, timers, dialogs ------------------------------------------
    SockMain* sockMain = nullptr;
    IntervalTimer* Timer1 = nullptr;
    IntervalTimer* Timer2 = nullptr;
    IntervalTimer* Timer3 = nullptr;
    IntervalTimer* Timer4 = nullptr;
    IntervalTimer* Timer5 = nullptr;
    IntervalTimer* Timer6 = nullptr;
    IntervalTimer* Timer8 = nullptr;
    MeterSelectionDialog* Form7 = nullptr;
    NoDeviceDialog* Form6 = nullptr;

    // ---- start-up and meter choice (meter_link) ---------------------------
    void Form_Load();
    static QString model_label(int meter_code);

    // ---- value conversions (meter_link/conversions) -----------------------
    static double IEEE32toDouble(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4);
    static int32_t Longtostring(uint8_t x1, uint8_t x2, uint8_t x3, uint8_t x4);
    void DoubleToIEEE32(double dValue);   // throws std::overflow_error
    void longTobyte(int32_t dValue);      // throws std::overflow_error
    static uint8_t rshft(int16_t num, uint8_t shifts);   // throws std::overflow_error
    static uint8_t rshft_l(int32_t num, uint8_t shifts); // throws std::overflow_error

    // ---- register catalogues (catalogue) ----------------------------------
    uint8_t value_row = 0;
    uint8_t value_column = 0;
    void load_3x();
    void load_3x_New_QM();
    void load_3x_1();
    void load_3x_2();
    void load_3x_DR62XX();
    void load_Ind_Har();
    void load_long_energy();
    void load_user_assignable_register();
    void load_user_assignable_register_NewQM();
    void load_user_assignable_register_1();
    void load_user_assignable_register_2();
    void load_user_assignable_register_3();
    void load_user_assignable_register_DR62XX_1();
    void load_user_assignable_register_DR62XX_2();
    // The maps take the caller's raw value: anything outside the map's own type is a miss.
    uint8_t get_3x_register_address(int u1);
    uint8_t get_3x_combo_address(int u1);
    uint8_t get_3x_register_address_NewQM(int u1);
    uint8_t get_3x_combo_address_NewQM(int u1);
    int16_t get_3x_register_address_1(int u1);
    int16_t get_3x_combo_address_1(int u1);
    int16_t get_3x_register_address_2(int u1);
    int16_t get_3x_combo_address_2(int u1);
    int16_t get_3x_register_address_DRXX(int u1);
    int16_t get_3x_combo_address_DRXX(int u1);

    // ---- the chosen meter's family (family_procedures.cpp) ----------------
    // Each runs the procedure of the family, and nothing without a meter.
    // Builds the family's lists; false without a meter.
    bool load_family_lists();
    void load_family_choice_lists();
    // Choice-list index to register offset; 0 without a meter.
    int register_address_of(int ua_index);
    // Register offset to choice-list index; none without a meter.
    std::optional<int> combo_address_of(int register_offset);

    // ---- Load defaults and shared state -----------------------------------
    bool lists_pending = false;
    bool holding_request = false;

    // ==== connection, page modes, requests, timers, polling, receive handler
    // ==== (meter_link) ========================================================
    // -- connection and address entry (connection.cpp)
    void cmdConnect_Click();
    // A session runs from CONNECT to DISCONNECT (or a page mode); the button
    // shows the press that ends or starts one.
    void set_session_running(bool running);
    bool session_running() const { return connection_status; }
    bool ipaddress_value_check();
    void ensure_tcp_link();
    void txtPort_Change();
    void close_link_to_old_address();
    void txtHost_KeyPress(int& KeyAscii);
    void txtPort_KeyPress(int& KeyAscii);
    // Four dotted decimal numbers of 0 to 255 (leading zeros allowed).
    static bool is_valid_address(const QString& host);
    // The port box as a TCP port (1 to 65535); 0 when it holds none.
    int port_number() const;

    // -- page modes (page_modes.cpp)
    void page_mode_harmonics_or_energy(bool long_energy);
    void page_mode_measurements();
    void page_mode_parameter_4x();
    void page_mode_user_assignable();
    int page_mode_retries = 0;        // re-runs of a page mode from a failure, nested
    // Runs the mode of the page shown again, unless a failure met while it
    // already runs again brought us here.
    void rerun_page_mode_once();
    // Runs the mode of the page shown again.
    void rerun_page_mode();
    // Runs the mode of the page shown again, raised as from the search page.
    void rerun_search_page();

    // -- requests and send failures (requests.cpp)
    // decoded_words: the registers of the answer that the receive steps
    // decode into values; -1 for all it brings.
    void send_query(int16_t passing_starting_address, uint8_t passing_length, int16_t decoded_words = -1);
    void send_query_failed();
    // The link to the gateway and its requests in flight (request_link.cpp).
    RequestLink& request_link() { return *request_link_; }
    const RequestLink& request_link() const { return *request_link_; }

    // -- timers (timers.cpp)
    void Timer2_Timer();
    void Timer4_Timer();
    void sockMain_FramingError();
    void sockMain_LinkLost();
private:
    // What the watchdog's expiry does on each kind of page.
    void search_watchdog_expired(const watchdog_expiry& expired);
    void polled_watchdog_expired(page shown, const watchdog_expiry& expired);
    void other_watchdog_expired(page shown, const watchdog_expiry& expired);
public:

    // -- polling (polling.cpp); the poller does the work (poller.cpp)
    void Timer1_Timer();
    Poller& poller() { return *poller_; }
    const Poller& poller() const { return *poller_; }
    // The reply's byte cursor one on; past the reply's count, back to 0.
    uint8_t addone()
    {
        if (byte_cursor < reply_byte_count)
            ++byte_cursor;
        else
            byte_cursor = 0;
        return byte_cursor;
    }
    uint8_t byte_cursor = 0;
    uint8_t reply_byte_count = 0;

    // -- receive handler (receive_handler.cpp)
    // Runs the steps below in this order; the flags that the senders set
    // decide which steps act on a reply.
    void sockMain_DataArrival(int bytesTotal);
private:
    // Takes the record of the request the reply answers; false: it answers none.
    bool accept_reply(const QByteArray& reply, modbus::request_record& answered);
    // The answer to a request with a deadline of its own, to its owner.
    void answer_apart(const modbus::request_record& answered, const QByteArray& reply);
    void stop_reply_watchdog();
    void take_datagram();
    void take_into_buffer(const QByteArray& reply, int bytesTotal);
    void start_value_cursor();
    void point_at_first_cell();
    void advance_poll_step();
    void route_search_and_block(uint8_t function);
    // mapped_read_answered: the reply answers the mapped-data read, whose
    // values alone go to the mapped values.
    void decode_values(uint8_t function, bool mapped_read_answered);
    void finish_holding_request(uint8_t function);
    void report_poll_status(uint8_t function);
    void carry_network_update(uint8_t function, const QByteArray& reply);
    void show_mapped_data();
    void report_user_assignable_exception(uint8_t function);
public:
    // The value just read into its list and the log, or into the mapped
    // values when the reply answers the mapped-data read. list_3x_rows: the
    // row count of the 3x list of the meter connected.
    void place_value(int list_3x_rows, bool mapped_read_answered);
    // text: the value as the list shows it; number: what that text reads as.
    void place_in_list(ReportList& list, const QString& text, double number, int row_limit);
    void holding_reply_value();
    // A value as the lists show it.
    static QString value_cell_text(double value);
    std::array<uint8_t, 260> receive_buffer{};  // holds the largest frame the socket delivers
    int16_t receive_index = 0;
    double last_value = 0.0;
    QString last_value_text;  // last_value as the lists show it
    int32_t last_long_value = 0;

    // -- exception report (exception_report.cpp)
    void show_exception_response();

    // ==== end meter_link =====================================================

    // ==== meter set-up pages (setup) ===========================================
    // -- the 4x page and the user-assignable page (setup_events.cpp)
    Parameter4xPage& parameter_4x() { return *parameter_4x_; }
    const Parameter4xPage& parameter_4x() const { return *parameter_4x_; }
    UserAssignablePage& user_assignable() { return *user_assignable_; }
    const UserAssignablePage& user_assignable() const { return *user_assignable_; }
    DeviceSearch& device_search() { return *device_search_; }
    const DeviceSearch& device_search() const { return *device_search_; }
    // Both pages stop waiting for their replies.
    void abandon_setup_replies();
    // Requests with deadlines of their own ended unanswered: to their owners.
    void requests_ended(const std::vector<modbus::request_record>& ended, modbus::request_end how);

    // ==== end setup ==========================================================

    // ==== log workbooks (excel_log) ============================================
    LogBook& log_book() { return *log_book_; }
    const LogBook& log_book() const { return *log_book_; }
    // The reply's value to the log, or, with the link's timeout_flag, the
    // values of the request that brought none.
    void log_value();
    // The same for a value just written into the value cell of `list`, as a
    // text that reads as `number`.
    void log_written_value(const ReportList& list, double number);

    // The window's close for a program ended from outside: never refused and
    // without a message box. The log is saved before the link closes and the
    // requests still awaited are given up. True when every log is saved.
    bool end_unattended();
    // SIGTERM, SIGHUP and SIGINT end the program through end_unattended (exit
    // status 0, or 1 when a log is left unsaved), and so does the loss of the
    // display before the platform ends it. The program's main() asks for it.
    void end_unattended_on_outside_ends();

protected:
    void closeEvent(QCloseEvent* event) override;

public:

    // ==== end excel_log ======================================================

    // ==== device search and network parameters (network)
    // -- device search (network/device_search.cpp); its page mode and the
    //    window's part of the search time-out
    // The page-2 mode: socket to UDP, list prepared, broadcast of the family
    // the search is at.
    void search_page_mode();
    void Timer3_Timer();

    // -- the network block of a picked device, UPDATE and its password steps,
    //    the address and port boxes (network/network_block.cpp)
    NetworkBlock& network_block() { return *network_block_; }
    const NetworkBlock& network_block() const { return *network_block_; }

    // -- password dialogs (network/password_dialogs.cpp)
    class PasswordDialog* Form3 = nullptr;
    class AuthenticationFailedDialog* Form4 = nullptr;
    // Creates the password dialog at its first use (hidden).
    PasswordDialog& password_dialog();
    AuthenticationFailedDialog& authentication_failed_dialog();

    // ==== end network ========================================================

    // ---- handlers that later subsystems complete --------------------------
    void SSTab1_Click(int previousTab);
    page page_shown() const;
    // Shows the page; its page mode runs (Click) if it was not shown.
    void show_page(page to_show);
    void mapped_data_Click();
    void txtHost_Change();

    // Ends the program (closing the meter selection dialog without a choice);
    // tests replace it.
    std::function<void()> end_program;

private:
    void build_layout();
    void build_top_bar(class QVBoxLayout& outer);
    void build_parameter_4x_page();
    void build_measurement_page();
    void build_search_page();
    void build_user_assignable_page();
    void build_timers();
    void build_all_but_the_meter_choice();
    bool built_whole_ = false;
    // The close has said where its logs went, and the box is answered.
    bool close_told_ = false;
    // The exception of the reply in hand has been reported: the receive
    // handler's later steps that would report it again leave it.
    bool exception_told_ = false;
    // That box waits for its OK.
    bool close_box_open_ = false;
    void connect_events();
    // Each subsystem wires its own controls and timers to its handlers.
    void connect_link_events();
    void connect_setup_events();
    void connect_log_events();
    void connect_network_events();

    std::unique_ptr<Parameter4xPage> parameter_4x_;
    std::unique_ptr<UserAssignablePage> user_assignable_;
    std::unique_ptr<DeviceSearch> device_search_;
    std::unique_ptr<NetworkBlock> network_block_;
    std::unique_ptr<LogBook> log_book_;
    std::unique_ptr<Poller> poller_;
    std::unique_ptr<RequestLink> request_link_;
};
