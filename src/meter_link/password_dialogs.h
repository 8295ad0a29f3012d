#pragma once
// The password dialog (Form3), which asks for the device's password before a
// protected network write, and the dialog that says it was refused (Form4).
// Both are modeless and, once created, only hidden and shown again.
#include <QDialog>

class MainWindow;
class QGroupBox;
class QLabel;
class QPushButton;
class TextBox;

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(MainWindow& owner);

    QGroupBox* frame = nullptr;
    QLabel* form3_hostname_label = nullptr;
    TextBox* form3_hostname = nullptr;
    QLabel* Label1 = nullptr;
    TextBox* form3_ip_address = nullptr;
    QLabel* Password = nullptr;
    TextBox* form3_password = nullptr;  // masked; its text is never copied elsewhere
    QPushButton* form3_password_ok = nullptr;

    void form3_password_Change();
    void form3_password_KeyPress(int& KeyAscii);
    void form3_password_ok_Click();

    // Closing by the close box (or Escape) gives the search page back.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void show_device();
    MainWindow& owner_;
};

class AuthenticationFailedDialog : public QDialog {
    Q_OBJECT
public:
    explicit AuthenticationFailedDialog(MainWindow& owner);

    QLabel* Picture1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Command1 = nullptr;

    void Command1_Click();
    // Closing by the close box (or Escape) returns to the search.
    void reject() override;
    // Closing with the main window ends the refused update, but starts no search.
    void close_with_main_window();

private:
    MainWindow& owner_;
    bool closing_with_main_window_ = false;
};
