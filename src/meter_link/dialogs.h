#pragma once
// The meter selection dialog (Form7).
#include <QDialog>

class DropDown;
class QPushButton;
class MainWindow;

class MeterSelectionDialog : public QDialog {
    Q_OBJECT
public:
    explicit MeterSelectionDialog(MainWindow& owner);
    void load_meter_connected();
    void Command1_Click();
    // Its close box and Escape both end here.
    void reject() override;

    DropDown* Combo22 = nullptr;
    QPushButton* Command1 = nullptr;

signals:
    // The dialog's first paint is done.
    void painted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainWindow& owner_;
    bool chosen_ = false;
    bool painted_ = false;
};
