// The main window's controls, as designed: the top bar and the six pages.
#include "meter_link/main_window.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "meter_link/dialogs.h"
#include "platform/file_size_signal.h"
#include "platform/interval_timer.h"
#include "platform/socket_link.h"

namespace {
template <typename T, typename... Args>
T* named(const char* name, Args&&... args)
{
    T* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(name);
    return widget;
}

void paint_background(QWidget* widget, QRgb rgb)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(rgb));
    palette.setColor(QPalette::Base, QColor(rgb));
    widget->setPalette(palette);
}

// A neutral picture of a panel meter, drawn here.
QPixmap meter_picture()
{
    QPixmap pixmap(351, 194);
    pixmap.fill(QColor(0x30, 0x40, 0x50));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xD8, 0xD8, 0xD8));
    painter.drawRoundedRect(60, 20, 231, 154, 12, 12);
    painter.setBrush(QColor(0x20, 0x60, 0x30));
    painter.drawRect(85, 40, 181, 70);
    painter.setPen(QColor(0x90, 0xF0, 0x90));
    QFont font = painter.font();
    font.setPointSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRect(85, 40, 181, 70), Qt::AlignCenter, "230.0 V");
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(QColor(0x50, 0x50, 0x50));
        painter.drawEllipse(100 + i * 44, 128, 24, 24);
    }
    return pixmap;
}
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    // Before any file is written: a size limit is a write error, not the end.
    ignore_file_size_signal();
    setObjectName("Form1");
    setWindowTitle("ORVEL TARVEX Ver-10.01Z");
    // Only the window's own background: boxes and lists keep theirs.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xE0E0E0));
    setPalette(palette);
    setAutoFillBackground(true);
    end_program = [] { QCoreApplication::quit(); };
    sockMain = new SockMain(this);
    build_layout();
    build_timers();
    build_dialogs();
    connect_events();
}

// Control events to their handlers. Handlers of later pages connect in their own files.
void MainWindow::connect_events()
{
    connect(normal_data, &OptionButton::Click, this, &MainWindow::normal_data_Click);
    connect(mapped_data, &OptionButton::Click, this, &MainWindow::mapped_data_Click);
    connect(read_select, &OptionButton::Click, this, &MainWindow::read_select_Click);
    connect(write_select, &OptionButton::Click, this, &MainWindow::write_select_Click);
    connect(transaction, &TextBox::Change, this, &MainWindow::transaction_Change);
    connect(txtHost, &TextBox::Change, this, &MainWindow::txtHost_Change);
    connect_link_events();
    connect_setup_events();
    connect_log_events();
    connect_network_events();
}

MainWindow::~MainWindow()
{
    delete Form7;
}

void MainWindow::build_layout()
{
    auto* outer = new QVBoxLayout(this);

    auto* bar = new QHBoxLayout;
    Label1 = named<QLabel>("Label1", " IP Address");
    paint_background(Label1, 0xFF8080);
    txtHost = named<TextBox>("txtHost");
    paint_background(txtHost, 0xFFFF00);
    Label2 = named<QLabel>("Label2", " Port ");
    paint_background(Label2, 0xFF80FF);
    txtPort = named<TextBox>("txtPort");
    txtPort->setText("502");
    paint_background(txtPort, 0x80FFFF);
    cmdConnect = named<QPushButton>("cmdConnect", "&CONNECT");
    Label3 = named<QLabel>("Label3");
    Label3->setFixedSize(14, 14);
    paint_background(Label3, 0xFFFFFF);
    excel_label = named<QLabel>("excel_label", "Location:");
    excel_label->hide();
    excel_address = named<TextBox>("excel_address");
    excel_address->setMinimumWidth(260);
    excel_address->hide();
    Label36 = named<QLabel>("Label36", "Meter Type");
    txtmtr = named<TextBox>("txtmtr");
    txtmtr->setLocked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Label1, txtHost, Label2, txtPort, cmdConnect, Label3,
                                                      excel_label, excel_address, Label36, txtmtr})
        bar->addWidget(w);
    bar->addStretch();
    outer->addLayout(bar);

    auto* options = new QHBoxLayout;
    options->addStretch();
    normal_data = named<OptionButton>("normal_data", "Normal data");
    mapped_data = named<OptionButton>("mapped_data", "Mapped data");
    normal_data->hide();
    mapped_data->hide();
    options->addWidget(normal_data);
    options->addWidget(mapped_data);
    outer->addLayout(options);

    SSTab1 = named<TabControl>("SSTab1");
    outer->addWidget(SSTab1, 1);

    // Page 0: Read/Write (4x) Register
    auto* page0 = new QWidget;
    auto* grid0 = new QGridLayout(page0);
    Picture1 = named<QLabel>("Picture1");
    Picture1->setPixmap(meter_picture());
    transaction = named<TextBox>("transaction");
    transaction->setLocked(true);
    Frame2 = named<QGroupBox>("Frame2");
    auto* frame2Layout = new QVBoxLayout(Frame2);
    read_select = named<OptionButton>("read_select", "Read 4x data");
    write_select = named<OptionButton>("write_select", "Write 4x data");
    frame2Layout->addWidget(read_select);
    frame2Layout->addWidget(write_select);
    Combo1 = named<DropDown>("Combo1");
    Combo1->setShownText("   SELECT PARAMETER");
    Combo1->setMinimumWidth(320);
    Frame1 = named<QGroupBox>("Frame1");
    auto* frame1Layout = new QGridLayout(Frame1);
    frame1Layout->addWidget(new QLabel("Parameter"), 0, 0);
    frame1Layout->addWidget(new QLabel("Value"), 0, 1);
    enter_4x_value = named<TextBox>("enter_4x_value");
    SEND = named<QPushButton>("SEND", "SEND");
    frame1Layout->addWidget(Combo1, 1, 0);
    frame1Layout->addWidget(enter_4x_value, 1, 1);
    frame1Layout->addWidget(SEND, 1, 2);
    grid0->addWidget(Picture1, 0, 0);
    grid0->addWidget(Frame2, 0, 1);
    grid0->addWidget(Frame1, 1, 0, 1, 2);
    grid0->addWidget(transaction, 2, 0, 1, 2);
    grid0->setRowStretch(3, 1);
    SSTab1->addPage(page0, "Read/Write (4x) Register");

    // Page 1: Read Only (3x) Register
    auto* page1 = new QWidget;
    auto* layout1 = new QVBoxLayout(page1);
    ListView1 = named<ReportList>("ListView1");
    ipaddress_check_for_3x = named<TextBox>("ipaddress_check_for_3x");
    ipaddress_check_for_3x->setLocked(true);
    paint_background(ipaddress_check_for_3x, 0xFFFFFF);
    QFont large = ipaddress_check_for_3x->font();
    large.setPointSize(14);
    ipaddress_check_for_3x->setFont(large);
    ipaddress_check_for_3x->hide();
    layout1->addWidget(ipaddress_check_for_3x);
    layout1->addWidget(ListView1, 1);
    SSTab1->addPage(page1, "Read Only (3x) Register");

    // Page 2: SEARCH DEVICES
    auto* page2 = new QWidget;
    auto* grid2 = new QGridLayout(page2);
    ListView2 = named<ReportList>("ListView2");
    ListView2->setMinimumSize(480, 240);
    Command7 = named<QPushButton>("Command7", "SEARCH DEVICES");
    error_in_scan = named<TextBox>("error_in_scan");
    error_in_scan->setEnabled(false);
    auto octet = [](const char* name) {
        TextBox* box = named<TextBox>(name);
        box->setMaximumWidth(48);
        return box;
    };
    ip_address_byte_1 = octet("ip_address_byte_1");
    ip_address_byte_2 = octet("ip_address_byte_2");
    ip_address_byte_3 = octet("ip_address_byte_3");
    ip_address_byte_4 = octet("ip_address_byte_4");
    network_parameter_window = named<QGroupBox>("network_parameter_window",
                                                "Internet Protocol (TCP/IP) properties");
    auto* net = new QGridLayout(network_parameter_window);
    subnet_mask_byte_1 = octet("subnet_mask_byte_1");
    subnet_mask_byte_2 = octet("subnet_mask_byte_2");
    subnet_mask_byte_3 = octet("subnet_mask_byte_3");
    subnet_mask_byte_4 = octet("subnet_mask_byte_4");
    default_gateway_byte_1 = octet("default_gateway_byte_1");
    default_gateway_byte_2 = octet("default_gateway_byte_2");
    default_gateway_byte_3 = octet("default_gateway_byte_3");
    default_gateway_byte_4 = octet("default_gateway_byte_4");
    server_port = named<TextBox>("server_port");
    hostname = named<TextBox>("hostname");
    hostname->setMaxLength(8);
    update = named<QPushButton>("update", "UPDATE");
    ip_address = named<TextBox>("ip_address");
    subnet_mask = named<TextBox>("subnet_mask");
    default_gateway = named<TextBox>("default_gateway");
    for (TextBox* box : {ip_address, subnet_mask, default_gateway})
        box->setLocked(true);
    const std::array<std::array<TextBox*, 4>, 3> octets{{
        {ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4},
        {subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4},
        {default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3, default_gateway_byte_4},
    }};
    const char* captions[] = {"IP Address :", "Subnet mask :", "Default gateway :"};
    TextBox* readOnly[] = {ip_address, subnet_mask, default_gateway};
    for (int row = 0; row < 3; ++row) {
        net->addWidget(new QLabel(captions[row]), row, 0);
        for (int i = 0; i < 4; ++i)
            net->addWidget(octets[row][i], row, 1 + i);
        net->addWidget(readOnly[row], row, 5);
    }
    net->addWidget(new QLabel("Hostname :"), 3, 0);
    net->addWidget(hostname, 3, 1, 1, 4);
    net->addWidget(new QLabel("Server port :"), 4, 0);
    net->addWidget(server_port, 4, 1, 1, 2);
    net->addWidget(update, 5, 1, 1, 2);
    Command5 = named<QPushButton>("Command5", "FACTORY DEFAULT SETTING");
    Command5->setEnabled(false);
    Command5->hide();
    net->addWidget(Command5, 5, 3, 1, 3);
    password_check = named<QGroupBox>("password_check", "Password_Authentication");
    password_check->hide();
    grid2->addWidget(ListView2, 0, 0, 3, 1);
    grid2->addWidget(Command7, 0, 1);
    grid2->addWidget(network_parameter_window, 1, 1);
    grid2->addWidget(password_check, 2, 1);
    grid2->addWidget(error_in_scan, 3, 0, 1, 2);
    grid2->setRowStretch(4, 1);
    SSTab1->addPage(page2, "SEARCH DEVICES");

    // Page 3: User Assignable Register
    auto* page3 = new QWidget;
    auto* layout3 = new QVBoxLayout(page3);
    Frame3 = named<QGroupBox>("Frame3");
    auto* slotGrid = new QGridLayout(Frame3);
    for (int i = 0; i < 20; ++i) {
        const int number = i + 1;
        Check[i] = new CheckBox(QString());
        Check[i]->setObjectName(QString("Check%1").arg(number));
        const QString caption = number == 19 ? QString("Register19") : QString("Register %1").arg(number);
        register_caption[i] = new QLabel(caption);
        register_caption[i]->setObjectName(QString("Label%1").arg(15 + number));
        Combo[i] = new DropDown;
        Combo[i]->setObjectName(QString("Combo%1").arg(number + 1));
        Combo[i]->setShownText("Select Parameter");
        Combo[i]->setEnabled(false);
        Combo[i]->setMinimumWidth(260);
        const int column = (i / 10) * 3;
        slotGrid->addWidget(Check[i], i % 10, column);
        slotGrid->addWidget(register_caption[i], i % 10, column + 1);
        slotGrid->addWidget(Combo[i], i % 10, column + 2);
    }
    auto* buttons = new QHBoxLayout;
    read = named<QPushButton>("read", "READ");
    write = named<QPushButton>("write", "WRITE");
    buttons->addStretch();
    buttons->addWidget(read);
    buttons->addWidget(write);
    layout3->addWidget(Frame3);
    layout3->addLayout(buttons);
    layout3->addStretch();
    SSTab1->addPage(page3, "User Assignable Register");

    // Pages 4 and 5: the harmonics and long-format energy lists
    auto* page4 = new QWidget;
    ListView3 = named<ReportList>("ListView3");
    (new QVBoxLayout(page4))->addWidget(ListView3);
    SSTab1->addPage(page4, "Individual Harmonics");
    auto* page5 = new QWidget;
    ListView4 = named<ReportList>("ListView4");
    (new QVBoxLayout(page5))->addWidget(ListView4);
    SSTab1->addPage(page5, "Energy in Long Format");

    // As designed, the tab control opens on page 2.
    show_page(page::search);
    connect(SSTab1, &TabControl::Click, this, &MainWindow::SSTab1_Click);
}

void MainWindow::build_timers()
{
    Timer1 = new IntervalTimer("Timer1", 100, false, this);
    Timer2 = new IntervalTimer("Timer2", 150, false, this);
    Timer3 = new IntervalTimer("Timer3", 1100, false, this);
    Timer4 = new IntervalTimer("Timer4", 13000, false, this);
    Timer5 = new IntervalTimer("Timer5", 50, false, this);
    Timer6 = new IntervalTimer("Timer6", 10, false, this);
    Timer8 = new IntervalTimer("Timer8", 180, true, this);
    // Twice a minute: with a save under way at a tick, at most a minute is unsaved.
    log_save_timer = new IntervalTimer("log_save_timer", 30000, false, this);
}

void MainWindow::build_dialogs()
{
    Form7 = new MeterSelectionDialog(*this);
    Form6 = new NoDeviceDialog(this);
}
