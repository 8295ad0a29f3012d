// Tells the operator which Modbus exception a reply carried, where the request
// came from: the 4x page's status box, a message box, or the 3x page's status
// box and the log.
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "network/network_block.h"
#include "meter_link/poller.h"
#include "platform/message_box.h"

QString MainWindow::exception_text(uint8_t code)
{
    switch (code) {
    case 1: return QStringLiteral("Exception : 01 Illegal Function");
    case 2: return QStringLiteral("Exception : 02 Illegal Data Address");
    case 3: return QStringLiteral("Exception : 03 Illegal Data Value");
    case 4: return QStringLiteral("Exception : 04 Slave Device Failure ");
    case 5: return QStringLiteral("Exception : 05 Slave Device Busy");
    // A gateway's own codes, so that the operator is never left without a word.
    case 10: return QStringLiteral("Exception : 10 Gateway Path Unavailable");
    case 11: return QStringLiteral("Exception : 11 Gateway Target Device Failed to Respond");
    default: return QStringLiteral("Exception : %1").arg(int(code), 2, 10, QLatin1Char('0'));
    }
}

void MainWindow::show_exception_response()
{
    const uint8_t code = receive_buffer[8];
    const QString text = exception_text(code);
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
