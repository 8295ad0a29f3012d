// The page-mode switch: every run refills the meter's lists and then puts the
// window, the socket, the polling and the log into the mode of the page shown.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "catalogue/register_catalogue.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "meter_link/meter_types.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "setup/user_assignable_page.h"


namespace {
// Names stay whole on screen, and there is room for the widest value a cell
// can get: a float's seven digits with sign and exponent (wider than any
// 32-bit count).
void fit_measurement_list(ReportList& list)
{
    list.fitColumnsToText({2, 6, 10}, QStringLiteral("-3.402823e+38"));
}
}  // namespace

void MainWindow::SSTab1_Click(int)
{
    parameter_4x().load_4x();
    network_block().end_update();

    if (lists_pending && load_family_lists()) {
        lists_pending = false;
        for (ReportList* list : {ListView1, ListView3, ListView4})
            fit_measurement_list(*list);
    }
    load_family_choice_lists();

    if (is_meter_code(meter_connected))
        txtmtr->setText(model_label(meter_connected));
    // The operator has left the search page: entering it again hides its report.
    if (page_shown() != page::search)
        device_search().release_report();

    // The page is read afresh for each test: a mode may change it.
    if (page_shown() == page::harmonics)
        page_mode_harmonics_or_energy(false);
    else if (page_shown() == page::long_energy)
        page_mode_harmonics_or_energy(true);
    else if (page_shown() == page::measurements)
        page_mode_measurements();
    else if (page_shown() == page::parameter_4x)
        page_mode_parameter_4x();
    else if (page_shown() == page::search)
        search_page_mode();
    else if (page_shown() == page::user_assignable)
        page_mode_user_assignable();
}

page MainWindow::page_shown() const
{
    return page(SSTab1->currentPage());
}

void MainWindow::show_page(page to_show)
{
    SSTab1->setCurrentPage(tab_index(to_show));
}

void MainWindow::rerun_page_mode()
{
    SSTab1_Click(SSTab1->currentPage());
}

void MainWindow::rerun_page_mode_once()
{
    // The page mode connects again but sends nothing itself; a failure met
    // while it is being re-run does not start another re-run.
    if (page_mode_retries > 0)
        return;
    ++page_mode_retries;
    rerun_page_mode();
    --page_mode_retries;
}

void MainWindow::rerun_search_page()
{
    SSTab1_Click(tab_index(page::search));
}

void MainWindow::page_mode_harmonics_or_energy(bool long_energy)
{
    normal_data->hide();
    mapped_data->hide();
    poller().poll_harmonics_or_energy(long_energy);
    Timer1->setEnabled(true);
    poller().expect_poll_reply(true);
    set_session_running(false);
    cmdConnect->setEnabled(true);
    ensure_tcp_link();
    ipaddress_check_for_3x->hide();
    request_link().stop_watchdog();
    data_recieve = false;
    excel_address->show();
    excel_label->show();
    device_search().leave();
    holding_request = false;
    Combo1->hide();
    poller().restart_cycle();
    network_parameter_window->setEnabled(true);
    ListView2->setEnabled(true);
    network_block().clear_boxes();
    device_search().forget_devices();
    password_check->hide();
}

void MainWindow::page_mode_measurements()
{
    set_session_running(false);
    cmdConnect->setEnabled(true);
    normal_data->show();
    mapped_data->show();
    // Every polling kind is set here, so no kind of another page survives.
    const bool mapped = mapped_data->value();
    if (!mapped)
        normal_data->setValue(true);
    poller().poll_measurements(mapped);
    ensure_tcp_link();
    ipaddress_check_for_3x->hide();
    request_link().stop_watchdog();
    data_recieve = false;
    excel_address->show();
    excel_label->show();
    device_search().leave();
    poller().expect_poll_reply(true);
    holding_request = false;
    Combo1->hide();
    poller().restart_cycle();
    cmdConnect->setEnabled(true);
    network_parameter_window->setEnabled(true);
    ListView2->setEnabled(true);
    network_block().clear_boxes();
    device_search().forget_devices();
    password_check->hide();
}

void MainWindow::page_mode_parameter_4x()
{
    set_session_running(false);
    cmdConnect->setEnabled(true);
    normal_data->hide();
    mapped_data->hide();
    poller().stop_harmonics_and_energy();
    Combo1->setShownText("Select Parameter");
    Combo1->setListIndex(-1);
    Timer1->setEnabled(false);
    poller().forget_mapped_values();
    request_link().stop_watchdog();
    poller().stop_cycle();
    request_link().leave_udp();
    log_book().close_session_log();
    excel_address->setLocked(false);
    enter_4x_value->setText("");
    Timer2->setEnabled(false);
    const bool host_empty = txtHost->text().isEmpty();
    if (host_empty) {
        transaction->setText("Enter IpAddress Before 'READ/WRITE' 4x Register");
        SEND->setEnabled(false);
        Combo1->setEnabled(false);
        Frame2->setEnabled(false);
        Frame1->setEnabled(false);
    } else {
        transaction->setText(parameter_4x().kept_status_text());
        SEND->setEnabled(true);
    }
    if (!host_empty && !connection_established)
        request_link().open_tcp_link();
    network_block().clear_boxes();
    network_parameter_window->setEnabled(true);
    ListView2->setEnabled(true);
    password_check->hide();
    device_search().forget_devices();
    device_search().leave();
    poller().expect_poll_reply(false);
    Combo1->show();
}

void MainWindow::page_mode_user_assignable()
{
    network_block().clear_boxes();
    normal_data->hide();
    mapped_data->hide();
    user_assignable().reset_user_assignable_register();
    set_session_running(false);
    Timer1->setEnabled(false);
    poller().forget_mapped_values();
    device_search().forget_devices();
    log_book().close_session_log();
    excel_address->setLocked(false);
    ensure_tcp_link();
}

void MainWindow::search_page_mode()
{
    if (!device_search().second_family()) {
        device_search().arm_second_search();
        // Timer8 ticks from start-up: restarted, the first family has its whole
        // interval to answer before the second broadcast reopens the socket.
        Timer8->restart();
    }
    txtHost->setText("");
    normal_data->hide();
    mapped_data->hide();
    poller().stop_harmonics_and_energy();
    Timer1->setEnabled(false);
    poller().forget_mapped_values();
    request_link().stop_watchdog();
    device_search().hide_status_unless_held();
    log_book().close_session_log();
    excel_address->setLocked(false);
    Timer2->setEnabled(false);
    request_link().close_tcp_link();
    // The link that could carry the echo of a network write is gone.
    network_block().forget_write();
    update->setEnabled(false);
    poller().stop_cycle();
    cmdConnect->setEnabled(true);
    if (!device_search().second_family())
        ListView2->clearItems();
    set_session_running(false);
    device_search().enter();
    send_query(0, 0);
    poller().expect_poll_reply(false);
    holding_request = false;
    ip_address->hide();
    subnet_mask->hide();
    default_gateway->hide();
    password_check->hide();
}
