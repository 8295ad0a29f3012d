#pragma once
// The no-device dialog (Form6): the search found no device to answer.
#include <QDialog>

class QLabel;
class QPushButton;

class NoDeviceDialog : public QDialog {
    Q_OBJECT
public:
    explicit NoDeviceDialog(QWidget* parent);
    QLabel* message = nullptr;
    QPushButton* Command1 = nullptr;
};
