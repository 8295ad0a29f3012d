// Start-up: the Load event of the main window and the model labels.
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "meter_link/dialogs.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "network/device_search.h"
#include "meter_link/meter_types.h"
#include "setup/parameter_4x_page.h"

// Returns the model_label of the first meter_type_table entry whose code matches; an unknown code
// gets a single space.
QString MainWindow::model_label(int meter_code)
{
    for (const meter_type& type : meter_type_table)
        if (type.code == meter_code)
            return type.model_label;
    return " ";
}

void MainWindow::Form_Load()
{
    // With no meter connected (code 0), the main window hides and Form7 is shown, but the rest of
    // the setup still runs on the hidden window.
    if (meter_connected == 0) {
        hide();
        Form7->show();
    }
    // Sizes are fractions of the primary screen: on 1920x1080 the tab widget becomes 1897x931 and
    // each list 1842x837, because int truncates.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    resize(screen);
    SSTab1->resize(int(screen.width() / 1.012), int(screen.height() / 1.16));
    for (ReportList* list : {ListView1, ListView3, ListView4})
        list->resize(int(screen.width() / 1.042), int(screen.height() / 1.29));

    normal_data->setValue(true);
    normal_data->hide();
    mapped_data->hide();
    lists_pending = true;
    show_page(page::parameter_4x);
    txtmtr->setText(" ");
    txtmtr->setText(model_label(meter_connected));
    device_search().search_list_columns();
    log_book().start();
    excel_address->show();
    excel_label->show();
    read_select->setValue(true);
    parameter_4x().set_read_4x_requested(true);
    holding_request = true;
    cmdConnect->setEnabled(false);
    password_check->hide();
    ipaddress_check_for_3x->hide();
    // Without a host address, sending and Combo1 stay disabled and the transaction label asks for
    // one; cmdConnect is disabled whatever the address.
    if (txtHost->text().isEmpty()) {
        transaction->setText("Enter IpAddress Before Connect");
        SEND->setEnabled(false);
        Combo1->setEnabled(false);
    }
}
