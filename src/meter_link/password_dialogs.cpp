#include "meter_link/password_dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "meter_link/main_window.h"
#include "meter_link/request_link.h"
#include "network/network_block.h"
#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "platform/tab_control.h"

namespace {
const QString dialog_title = QStringLiteral("Password_Authentication");
const QString numeric_only = QStringLiteral("enter value in numeric only (0 to 9)");
constexpr int password_guard_ms = 1100;

bool all_digits(const QString& text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A padlock, drawn here.
QPixmap lock_picture()
{
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 5));
    painter.drawArc(QRect(12, 4, 24, 26), 0, 180 * 16);
    painter.drawLine(12, 17, 12, 22);
    painter.drawLine(36, 17, 36, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC0, 0x30, 0x30));
    painter.drawRoundedRect(QRect(6, 22, 36, 24), 4, 4);
    return pixmap;
}
}  // namespace

// ---- Form3 ------------------------------------------------------------------

PasswordDialog::PasswordDialog(MainWindow& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("Form3");
    setWindowTitle(dialog_title);
    setModal(false);
    frame = new QGroupBox(this);
    auto* grid = new QGridLayout(frame);
    form3_hostname_label = new QLabel("Hostname :");
    form3_hostname_label->setObjectName("form3_hostname_label");
    form3_hostname = new TextBox;
    form3_hostname->setObjectName("form3_hostname");
    form3_hostname->setLocked(true);
    Label1 = new QLabel("Ip Address :");
    Label1->setObjectName("Label1");
    form3_ip_address = new TextBox;
    form3_ip_address->setObjectName("form3_ip_address");
    form3_ip_address->setLocked(true);
    Password = new QLabel("Password :");
    Password->setObjectName("Password");
    form3_password = new TextBox;
    form3_password->setObjectName("form3_password");
    form3_password->setEchoMode(QLineEdit::Password);
    form3_password->setStyleSheet("lineedit-password-character: 42;");
    form3_password_ok = new QPushButton("OK");
    form3_password_ok->setObjectName("form3_password_ok");
    grid->addWidget(form3_hostname_label, 0, 0);
    grid->addWidget(form3_hostname, 0, 1);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(form3_ip_address, 1, 1);
    grid->addWidget(Password, 2, 0);
    grid->addWidget(form3_password, 2, 1);
    grid->addWidget(form3_password_ok, 3, 1, Qt::AlignRight);
    (new QVBoxLayout(this))->addWidget(frame);

    connect(form3_password, &TextBox::Change, this, &PasswordDialog::form3_password_Change);
    form3_password->keyPress = [this](int& key) { form3_password_KeyPress(key); };
    connect(form3_password_ok, &QPushButton::clicked, this, &PasswordDialog::form3_password_ok_Click);

    form3_password->setText("");
    owner_.password_check->hide();
    show_device();
}

// The device the password is asked for: the one picked now, whichever device
// the dialog was first created for.
void PasswordDialog::show_device()
{
    form3_hostname->setText(owner_.hostname->text());
    form3_ip_address->setText(owner_.txtHost->text());
}

void PasswordDialog::showEvent(QShowEvent* event)
{
    show_device();
    QDialog::showEvent(event);
}

void PasswordDialog::form3_password_Change()
{
    const QString text = form3_password->text();
    if (text.isEmpty())
        return;
    // Pasted text need not be a number: it is refused like a typed letter.
    if (!all_digits(text)) {
        message_box::show(numeric_only, dialog_title);
        form3_password->setText("");
        return;
    }
    QString digits = text;
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits.size() > 4) {
        message_box::show("Password should not be of more than 4 characters", dialog_title);
        form3_password->setText("");
    }
}

void PasswordDialog::form3_password_KeyPress(int& KeyAscii)
{
    owner_.error_in_scan->hide();
    if (KeyAscii == 8 || (KeyAscii >= '0' && KeyAscii <= '9'))
        return;
    KeyAscii = 0;
    message_box::show(numeric_only, dialog_title);
}

void PasswordDialog::form3_password_ok_Click()
{
    if (form3_password->text().isEmpty()) {
        message_box::show("ENTER PASSWORD BEFORE PRESS 'OK' button", dialog_title);
        return;
    }
    // The update that asked has ended (the page was left, a new search
    // started): its device may no longer be the one the link reaches, or the
    // socket may be broadcasting. Nothing is written.
    if (!owner_.network_block().password_awaited()) {
        hide();
        form3_password->setText("");
        return;
    }
    owner_.Timer4->setInterval(password_guard_ms);
    owner_.Timer4->setEnabled(true);
    hide();
    const uint16_t password = uint16_t(form3_password->text().toUInt());
    // Nothing of the password stays behind in a box once it is handed over.
    form3_password->setText("");
    owner_.enter_4x_value->setText("");
    // The next reply answers the password only when the password went out.
    if (owner_.network_block().password_write(password))
        owner_.password_check_network = true;
    owner_.password_check->hide();
}

void PasswordDialog::reject()
{
    owner_.network_parameter_window->setEnabled(true);
    owner_.ListView2->setEnabled(true);
    form3_password->setText("");
    QDialog::reject();
}

// ---- Form4 ------------------------------------------------------------------

AuthenticationFailedDialog::AuthenticationFailedDialog(MainWindow& owner) : QDialog(&owner), owner_(owner)
{
    setObjectName("Form4");
    setWindowTitle("Password Authentication info");
    setModal(false);
    Picture1 = new QLabel;
    Picture1->setObjectName("Picture1");
    Picture1->setPixmap(lock_picture());
    Label1 = new QLabel("Authentication failed");
    Label1->setObjectName("Label1");
    QFont font = Label1->font();
    font.setPointSize(12);
    Label1->setFont(font);
    Command1 = new QPushButton("OK");
    Command1->setObjectName("Command1");
    auto* layout = new QGridLayout(this);
    layout->addWidget(Picture1, 0, 0);
    layout->addWidget(Label1, 0, 1);
    layout->addWidget(Command1, 1, 0, 1, 2, Qt::AlignHCenter);
    connect(Command1, &QPushButton::clicked, this, &AuthenticationFailedDialog::Command1_Click);
}

void AuthenticationFailedDialog::Command1_Click()
{
    hide();
    PasswordDialog& password = owner_.password_dialog();
    password.form3_password->setText("");
    password.show();
}

void AuthenticationFailedDialog::reject()
{
    // Back to the search: the update that was refused is over.
    owner_.network_block().end_update();
    owner_.request_link().drop_link();
    owner_.sockMain->setProtocol(SockMain::Udp);
    owner_.network_parameter_window->setEnabled(true);
    owner_.ListView2->setEnabled(true);
    // The search page would broadcast while the window closes, and a refused
    // close would lose the page that asks for a location.
    if (!closing_with_main_window_) {
        owner_.show_page(page::search);
        owner_.show();
    }
    QDialog::reject();
}

void AuthenticationFailedDialog::close_with_main_window()
{
    closing_with_main_window_ = true;
    close();
    closing_with_main_window_ = false;
}

// ---- creation at first use --------------------------------------------------

PasswordDialog& MainWindow::password_dialog()
{
    if (!Form3)
        Form3 = new PasswordDialog(*this);
    // The refusal dialog comes with it, so the receive handler finds both.
    authentication_failed_dialog();
    return *Form3;
}

AuthenticationFailedDialog& MainWindow::authentication_failed_dialog()
{
    if (!Form4)
        Form4 = new AuthenticationFailedDialog(*this);
    return *Form4;
}
