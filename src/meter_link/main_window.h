#pragma once
// The main window: it owns all of the tool's state. Its procedures are spread
// over the subsystem folders (meter_link, catalogue, setup, excel_log, network),
// each implementing its own share of this class.
#include <QDateTime>
#include <QWidget>
#include <array>
#include <functional>
#include <cstdint>

#include "platform/controls.h"
#include "platform/report_list.h"
#include "platform/tab_control.h"

class QGroupBox;
class QLabel;
class QPushButton;
class IntervalTimer;
class SockMain;
class MeterSelectionDialog;
class NoDeviceDialog;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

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
    QLabel* Label3 = nullptr;
    QLabel* excel_label = nullptr;
    TextBox* excel_address = nullptr;
    OptionButton* normal_data = nullptr;
    OptionButton* mapped_data = nullptr;
    QLabel* Label36 = nullptr;
    TextBox* txtmtr = nullptr;
    TabControl* SSTab1 = nullptr;

    // ---- page 0: Read/Write (4x) Register ---------------------------------
    QLabel* Picture1 = nullptr;
    TextBox* transaction = nullptr;
    QGroupBox* Frame2 = nullptr;
    OptionButton* read_select = nullptr;
    OptionButton* write_select = nullptr;
    DropDown* Combo1 = nullptr;
    QGroupBox* Frame1 = nullptr;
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
    bool polling_enabled = false;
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
    uint8_t get_3x_register_address(uint8_t u1);
    uint8_t get_3x_combo_address(uint8_t u1);
    uint8_t get_3x_register_address_NewQM(uint8_t u1);
    uint8_t get_3x_combo_address_NewQM(uint8_t u1);
    int16_t get_3x_register_address_1(int16_t u1);
    int16_t get_3x_combo_address_1(int16_t u1);
    int16_t get_3x_register_address_2(int16_t u1);
    int16_t get_3x_combo_address_2(int16_t u1);
    int16_t get_3x_register_address_DRXX(int16_t u1);
    int16_t get_3x_combo_address_DRXX(int16_t u1);

    // ---- Load defaults and shared state -----------------------------------
    bool lists_pending = false;
    double excel_row = 0.0;
    int32_t sheet_index = 0;
    bool create_log_pending = false;
    bool read_4x_requested = false;
    bool holding_request = false;
    int16_t query_count = 0;

    // ==== connection, page modes, requests, timers, polling, receive handler
    // ==== (meter_link) ========================================================

    // ==== end meter_link =====================================================

    // ==== meter set-up pages (setup) ===========================================

    // ==== end setup ==========================================================

    // ==== log workbooks (excel_log) ============================================

    // ==== end excel_log ======================================================

    // ==== device search and network parameters (network, meter_link/discovery)

    // ==== end network ========================================================

    // ---- handlers that later subsystems complete --------------------------
    void SSTab1_Click(int previousTab);
    void normal_data_Click();
    void mapped_data_Click();
    void read_select_Click();
    void write_select_Click();
    void transaction_Change();
    void txtHost_Change();
    void search_list_columns();

    // Ends the program (closing the meter selection dialog without a choice);
    // tests replace it.
    std::function<void()> end_program;

private:
    void build_layout();
    void build_timers();
    void build_dialogs();
    void connect_events();
    // Each subsystem wires its own controls and timers to its handlers.
    void connect_link_events();
    void connect_setup_events();
    void connect_log_events();
    void connect_network_events();
};
