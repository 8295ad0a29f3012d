// Tells the operator which Modbus exception a reply carried, where the request
// came from: the 4x page's status box, a message box, or the 3x page's status
// box and the log.
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "network/network_block.h"
#include "meter_link/poller.h"
#include "modbus/modbus_frames.h"
#include "platform/message_box.h"

void MainWindow::show_exception_response()
{
    exception_told_ = true;
    const uint8_t code = receive_buffer[8];
    const QString text = modbus::exception_text(code);
    const page shown = page_shown();

    if (shown == page::user_assignable || holding_request) {
        if (code == 3 && password_check_network) {
            password_check_network = false;
        } else if (shown == page::parameter_4x) {
            transaction->setText(text);
        } else {
            message_box::show(text, "Exception");
            network_block().exception_refused();
        }
    }

    if (poller().poll_reply_pending()) {
        if (!log_book().logging_off())
            log_book().exception_logged(receive_buffer[8]);
        ipaddress_check_for_3x->setText(text);
    }
}
