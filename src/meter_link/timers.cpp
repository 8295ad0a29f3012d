// The reply watchdog (Timer4) and the two jobs of Timer2: the search restart
// and the hour count of the log.
#include <QGroupBox>
#include <QPushButton>

#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"
#include "meter_link/request_link.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "modbus/link_log.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "setup/parameter_4x_page.h"

void MainWindow::Timer4_Timer()
{
    const page shown = page_shown();
    const watchdog_expiry expired = request_link().expire(poller().mapping_request());
    if (shown == page::search)
        search_watchdog_expired(expired);
    else if (is_polled(shown))
        polled_watchdog_expired(shown, expired);
    else
        other_watchdog_expired(shown, expired);
    // What waited its turn goes out on the link the expiry left.
    request_link().send_waiting();
}

// The search page: the network block's wait ends and the search starts again.
void MainWindow::search_watchdog_expired(const watchdog_expiry& expired)
{
    network_block().cancel_protection_check();
    Timer4->setEnabled(false);
    ListView2->setEnabled(true);
    update->setEnabled(false);
    password_check_network = false;
    network_parameter_window->setEnabled(false);
    // A network write whose echo never came may not have taken effect.
    const bool echo_lost = network_block().network_write_pending();
    qCInfo(watchdog_log, "expired on page search, %s in flight: search started again%s", expired.in_flight,
           echo_lost ? ", network write unconfirmed" : "");
    device_search().Command7_Click();
    // Kept in view through the search just started, until the operator acts.
    if (echo_lost)
        device_search().hold_report("ERROR IN TRANSMISSION");
}

// A polled page: the read is given up on a fresh link and polling goes on.
void MainWindow::polled_watchdog_expired(page shown, const watchdog_expiry& expired)
{
    Timer4->setEnabled(false);
    // With nothing in flight there is nothing to give up.
    if (!expired.outstanding) {
        qCInfo(watchdog_log, "expired on page %s, nothing in flight: nothing given up", page_name(shown));
        return;
    }
    ipaddress_check_for_3x->show();
    ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
    // A late reply must not arrive on the link of the next request.
    request_link().reopen_after_lost_reply();
    if (expired.mapping_read) {
        qCInfo(watchdog_log, "expired on page %s, %s given up: link opened again, polling %s", page_name(shown),
               expired.in_flight, session_running() ? "resumes" : "stays stopped");
        // The mapping read ends as its reply would have ended it.
        poller().end_mapping_read();
        data_recieve = false;
        if (session_running())
            Timer1->setEnabled(true);
        return;
    }
    const RequestLink::measurement_read lost = expired.lost;
    qCInfo(watchdog_log, "expired on page %s, %s given up: link opened again, values %s%s", page_name(shown),
           expired.in_flight, request_link().lost_values_logged(lost) ? "logged as lost" : "not logged",
           lost == RequestLink::measurement_read::schedule_step ? ", step skipped" : "");
    request_link().read_timed_out(lost);
}

// The other pages: the device is reported disconnected and the page mode runs again.
void MainWindow::other_watchdog_expired(page shown, const watchdog_expiry& expired)
{
    qCInfo(watchdog_log, "expired on page %s, %s in flight: link closed, device reported disconnected, page mode run "
                         "again", page_name(shown), expired.in_flight);

    Timer4->setEnabled(false);
    poller().end_mapping_read();
    data_recieve = false;
    // The 4x page's requests end with the link, told by this box.
    parameter_4x().end_awaited();
    // Closed before the box: nothing that arrives meanwhile is taken as a reply.
    request_link().drop_link();
    message_box::show("DEVICE DISCONNECTED", "Read/Write (4x) Registers");
    enter_4x_value->setText("");
    rerun_page_mode();
}

void MainWindow::sockMain_FramingError()
{
    // The socket has dropped a link that sent no Modbus/TCP frame: the request
    // ends as at a time-out, and the link is opened afresh after a pause.
    const bool outstanding = request_link().request_outstanding();
    qCInfo(watchdog_log, "framing error on page %s: %s", page_name(page_shown()),
           outstanding ? "the request in flight ends as at a time-out" : "link opened again");
    if (outstanding) {
        Timer4_Timer();
        return;
    }
    request_link().reopen_after_lost_reply();
}

void MainWindow::sockMain_LinkLost()
{
    // A link refused before it brought anything back is tried again, paced,
    // with the request it failed: nothing is lost yet.
    if (request_link().redial_dropped_link())
        return;
    const bool setup_awaited = parameter_4x().awaits_answer();
    // On the 4x page its requests end as at the watchdog's expiry there.
    if (setup_awaited && page_shown() == page::parameter_4x) {
        qCInfo(watchdog_log, "link lost on page %s: the 4x requests in flight end now", page_name(page_shown()));
        Timer4_Timer();
        return;
    }
    // On a polled page a read whose link has failed gets no reply any more:
    // it ends now, as its watchdog would end it, and polling goes on at once
    // instead of waiting out the watchdog.
    if (is_polled(page_shown()) && Timer4->isEnabled() && request_link().request_outstanding()) {
        qCInfo(watchdog_log, "link lost on page %s: the read in flight ends now", page_name(page_shown()));
        request_link().link_lost();
        Timer4_Timer();
    }
    // A 4x request whose link has failed gets no answer any more: it ends
    // now, once the page shown has gone on.
    if (setup_awaited) {
        qCInfo(watchdog_log, "link lost on page %s: the 4x requests in flight end now", page_name(page_shown()));
        parameter_4x().link_given_up();
    }
}

void MainWindow::Timer2_Timer()
{
    const page shown = page_shown();
    if (shown == page::search) {
        device_search().search_restart();
    } else if (shown == page::parameter_4x) {
        // The restart belongs to the search page; it is not run elsewhere.
        Timer2->setEnabled(false);
    } else {
        log_book().hour_tick();
    }
}

void MainWindow::Timer3_Timer()
{
    log_book().guard_elapsed();
    Timer3->setEnabled(false);
    device_search().timeout_tick();
}
