#include "meter_link/dialogs.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "platform/controls.h"
#include "platform/tab_control.h"

MeterSelectionDialog::MeterSelectionDialog(MainWindow& owner) : QDialog(nullptr), owner_(owner)
{
    setObjectName("Form7");
    setWindowTitle("Select meter");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    Combo22 = new DropDown(this);
    Combo22->setObjectName("Combo22");
    Combo22->setShownText("Select The Connected Meter");
    Combo22->setMinimumWidth(280);
    Command1 = new QPushButton("OK", this);
    Command1->setObjectName("Command1");
    layout->addWidget(Combo22);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    connect(Command1, &QPushButton::clicked, this, &MeterSelectionDialog::Command1_Click);
    load_meter_connected();
}

void MeterSelectionDialog::load_meter_connected()
{
    for (const meter_type& type : meter_type_table)
        Combo22->addEntry(type.list_entry);
}

void MeterSelectionDialog::Command1_Click()
{
    // A choice made before the main window is whole waits for it.
    owner_.complete_start_up();
    const int position = Combo22->listIndex();
    if (position >= 0 && position < int(meter_type_table.size())) {
        chosen_ = true;
        close();
        // The main window opens maximised (the Load event's sizing does not make it so).
        owner_.showMaximized();
        owner_.meter_connected = uint8_t(meter_type_table[position].code);
    }
    const bool pages = has_harmonics_pages(owner_.meter_connected);
    owner_.SSTab1->setPageAvailable(tab_index(page::harmonics), pages);
    owner_.SSTab1->setPageAvailable(tab_index(page::long_energy), pages);
}

void MeterSelectionDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        emit painted();
    }
}

void MeterSelectionDialog::reject()
{
    QDialog::reject();
    // Without a meter there is nothing the tool can do: closing the dialog ends it.
    if (!chosen_ && !owner_.isVisible())
        owner_.end_program();
}
