/*
 * Builds the non-modal "NO DEVICE CONNECTED" notice; its OK button hides the dialog rather than
 * closing or deleting it, so the same Form6 can be shown again.
 */
#include "network/no_device_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoDeviceDialog::NoDeviceDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form6");
    setWindowTitle("DEVICE_STATUS");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    message = new QLabel("NO DEVICE CONNECTED", this);
    Command1 = new QPushButton("OK", this);
    Command1->setObjectName("Command1");
    layout->addWidget(message, 0, Qt::AlignHCenter);
    layout->addWidget(Command1, 0, Qt::AlignHCenter);
    connect(Command1, &QPushButton::clicked, this, &QDialog::hide);
}
