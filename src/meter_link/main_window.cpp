// The main window's controls, as designed: the top bar and the six pages.
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "meter_link/request_link.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "meter_link/dialogs.h"
#include "meter_link/poller.h"
#include "platform/design_page.h"
#include "platform/file_size_signal.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "platform/repaint_pacing.h"
#include "platform/socket_link.h"
#include "setup/parameter_4x_page.h"
#include "network/device_search.h"
#include "network/network_block.h"
#include "network/no_device_dialog.h"
#include "setup/user_assignable_page.h"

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

void set_point_size(QWidget* widget, int points)
{
    QFont font = widget->font();
    font.setPointSize(points);
    widget->setFont(font);
}

// A control that is hidden and shown keeps its place in its row, so that
// nothing beside or below it moves.
void keep_place_when_hidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// Tab moves through `controls` in the order given.
void set_tab_chain(std::initializer_list<QWidget*> controls)
{
    QWidget* const* at = controls.begin();
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(at[i - 1], at[i]);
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

// A box as wide as the longest text it is meant to show, and a little more.
void fit_box(TextBox* box, const QFontMetrics& metrics, const QString& longest)
{
    box->setMinimumWidth(metrics.horizontalAdvance(longest) + 4 * metrics.averageCharWidth());
    box->setMaximumWidth(box->minimumWidth());
}

template <typename T>
T* painted(T* widget, QRgb rgb)
{
    paint_background(widget, rgb);
    return widget;
}

// A path written by the tool shows from its start: the folder, then the name.
void show_path_from_start(TextBox* box, QObject* context)
{
    QObject::connect(box, &QLineEdit::textChanged, context, [box] {
        if (!box->hasFocus())
            box->setCursorPosition(0);
    });
}

// The top bar: the fixed-width controls, the path box in the width left, a
// gap, then the meter type.
QHBoxLayout* top_bar_row(std::initializer_list<QWidget*> fixed, QWidget* path, int gap,
                         std::initializer_list<QWidget*> meter_type)
{
    auto* bar = new QHBoxLayout;
    for (QWidget* widget : fixed)
        bar->addWidget(widget);
    bar->addWidget(path, 1);
    bar->addSpacing(gap);
    for (QWidget* widget : meter_type)
        bar->addWidget(widget);
    return bar;
}

// The second row: `lead` over the free width at the left, the options at the right.
QHBoxLayout* options_row(QWidget* lead, std::initializer_list<QWidget*> options)
{
    auto* row = new QHBoxLayout;
    row->addWidget(lead, 1);
    for (QWidget* widget : options)
        row->addWidget(widget);
    return row;
}

// The frame of network parameters on the search page, in twips: its rows have
// their caption at the left and their boxes from box_x on.
namespace network_frame {
constexpr QPoint origin{8640, 960};  // of the frame, on the page
constexpr int box_x = 2160, octet_pitch = 840, octet_width = 720;
constexpr int row_y(int row)
{
    return 420 + row * 480;
}

void place_captions(DesignPage& page, QGroupBox* frame)
{
    const char* captions[] = {"IP Address :", "Subnet mask :", "Default gateway :", "Hostname :", "Server port :"};
    for (int row = 0; row < 5; ++row)
        page.place(new QLabel(captions[row]), {240, row_y(row), 1800, 360}, frame);
}

// An address row: its four octet boxes, named <address>_byte_1 to _4, and
// beside them the whole address, read-only, named <address>.
struct AddressRow {
    QString address;
    std::array<TextBox**, 4> octets;  // where each box is kept
    TextBox** whole;
};

// The octets stand on the page when octets_on_page, level with their row.
void build_address_row(DesignPage& page, QGroupBox* frame, int row, const AddressRow& boxes, bool octets_on_page)
{
    for (int i = 0; i < 4; ++i) {
        const QString name = boxes.address + "_byte_" + QString::number(i + 1);
        TextBox* octet = *boxes.octets[i] = named<TextBox>(qPrintable(name));
        const QRect at{box_x + i * octet_pitch, row_y(row), octet_width, 360};
        if (octets_on_page)
            page.place(octet, at.translated(origin));
        else
            page.place(octet, at, frame);
    }
    TextBox* whole = *boxes.whole = named<TextBox>(qPrintable(boxes.address));
    whole->setLocked(true);
    page.place(whole, {box_x + 4 * octet_pitch, row_y(row), 1320, 360}, frame);
}
}  // namespace network_frame
}  // namespace

MainWindow::MainWindow(QWidget* parent, start_up how) : QWidget(parent)
{
    // Before any file is written: a size limit is a write error, not the end.
    ignore_file_size_signal();
    setObjectName("Form1");
    // Every box is this window's, whichever window is active when it opens.
    message_box::set_owner(this);
    setWindowTitle("ORVEL TARVEX Ver-10.01Z");
    // Only the window's own background: boxes and lists keep theirs.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xE0E0E0));
    setPalette(palette);
    setAutoFillBackground(true);
    // Values and the polling light change faster than anyone reads them: the
    // window shows them at the pace the lists repaint at.
    pace_repaints(this, ReportList::repaint_interval_ms);
    end_program = [] { QCoreApplication::quit(); };
    Form7 = new MeterSelectionDialog(*this);
    if (how == start_up::meter_choice_first) {
        Form7->show();
        connect(Form7, &MeterSelectionDialog::painted, this, &MainWindow::complete_start_up, Qt::QueuedConnection);
        return;
    }
    build_all_but_the_meter_choice();
}

void MainWindow::build_all_but_the_meter_choice()
{
    sockMain = new SockMain(this);
    build_layout();
    build_timers();
    Form6 = new NoDeviceDialog(this);
    connect_events();
    built_whole_ = true;
}

void MainWindow::complete_start_up()
{
    if (built_whole_)
        return;
    build_all_but_the_meter_choice();
    Form_Load();
}

// Control events to their handlers. Handlers of later pages connect in their own files.
void MainWindow::connect_events()
{
    connect(mapped_data, &OptionButton::Click, this, &MainWindow::mapped_data_Click);
    // The 4x page's status box. On the search page its key-filter texts come
    // from the address and host boxes; stopping the watchdog there would end
    // an update's request unanswered, with no time-out to free the page.
    connect(transaction, &TextBox::Change, this, [this] {
        if (page_shown() != page::search)
            request_link().stop_watchdog();
    });
    connect(txtHost, &TextBox::Change, this, &MainWindow::txtHost_Change);
    connect_link_events();
    connect_setup_events();
    connect_log_events();
    connect_network_events();
}

MainWindow::~MainWindow()
{
    // What its parts tell on the way out has no window left to show it in.
    message_box::owner_gone(this);
    delete Form7;
}

void MainWindow::build_layout()
{
    auto* outer = new QVBoxLayout(this);
    build_top_bar(*outer);
    SSTab1 = named<TabControl>("SSTab1");
    outer->addWidget(SSTab1, 1);
    build_parameter_4x_page();
    build_measurement_page();
    build_search_page();
    build_user_assignable_page();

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

void MainWindow::build_top_bar(QVBoxLayout& outer)
{
    const QFontMetrics metrics(font());
    Label1 = painted(named<QLabel>("Label1", " IP Address"), 0xFF8080);
    txtHost = painted(named<TextBox>("txtHost"), 0xFFFF00);
    fit_box(txtHost, metrics, "255.255.255.255");
    Label2 = painted(named<QLabel>("Label2", " Port "), 0xFF80FF);
    txtPort = named<TextBox>("txtPort");
    txtPort->setText("502");
    paint_background(txtPort, 0x80FFFF);
    fit_box(txtPort, metrics, "65535");
    cmdConnect = named<QPushButton>("cmdConnect", "&CONNECT");
    // The caption changes to DISCONNECT: the button keeps one width for both.
    cmdConnect->setMinimumWidth(QPushButton("DISCONNECT").sizeHint().width());
    Label3 = named<ColourLabel>("Label3");
    Label3->setFixedSize(14, 14);
    excel_label = named<QLabel>("excel_label", "Location:");
    excel_label->hide();
    excel_address = named<TextBox>("excel_address");
    excel_address->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("/home/TARVEX_LOG_FILES/")));
    excel_address->hide();
    show_path_from_start(excel_address, this);
    Label36 = named<QLabel>("Label36", "Meter Type");
    txtmtr = named<TextBox>("txtmtr");
    txtmtr->setLocked(true);
    fit_box(txtmtr, metrics, "PQ8800 NX VER >30.xx");
    outer.addLayout(top_bar_row({Label1, txtHost, Label2, txtPort, cmdConnect, Label3, excel_label}, excel_address,
                                metrics.averageCharWidth() * 2, {Label36, txtmtr}));

    // The second row keeps its height while its options are hidden, so the
    // tab row never moves when they appear.
    normal_data = named<OptionButton>("normal_data", "Normal data");
    mapped_data = named<OptionButton>("mapped_data", "Mapped data");
    log_not_saved = named<QLabel>("log_not_saved");
    QPalette warning = log_not_saved->palette();
    warning.setColor(QPalette::WindowText, QColor(0xC00000));
    log_not_saved->setPalette(warning);
    QFont bold = log_not_saved->font();
    bold.setBold(true);
    log_not_saved->setFont(bold);
    // A long report is cut at the row's end, never widens the window.
    log_not_saved->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    for (QWidget* w :
         std::initializer_list<QWidget*>{excel_label, excel_address, normal_data, mapped_data, log_not_saved})
        keep_place_when_hidden(w);
    normal_data->hide();
    mapped_data->hide();
    log_not_saved->hide();
    outer.addLayout(options_row(log_not_saved, {normal_data, mapped_data}));
}

// Page 0: Read/Write (4x) Register
void MainWindow::build_parameter_4x_page()
{
    auto* page = new DesignPage;
    Picture1 = named<QLabel>("Picture1");
    Picture1->setPixmap(meter_picture());
    Picture1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page->place(Picture1, {480, 360, 5265, 2910});

    Frame2 = named<QGroupBox>("Frame2");
    page->place(Frame2, {6240, 360, 3840, 1680});
    read_select = named<OptionButton>("read_select", "Read 4x data");
    write_select = named<OptionButton>("write_select", "Write 4x data");
    page->place(read_select, {360, 420, 3120, 375}, Frame2);
    page->place(write_select, {360, 1020, 3120, 375}, Frame2);

    Frame1 = named<QGroupBox>("Frame1");
    page->place(Frame1, {480, 3480, 12480, 1560});
    Label4 = named<QLabel>("Label4", "Parameter");
    Label5 = named<QLabel>("Label5", "Value");
    enter_4x_value = named<TextBox>("enter_4x_value");
    SEND = named<QPushButton>("SEND", "SEND");
    page->place(Label4, {360, 300, 2400, 315}, Frame1);
    page->place(Label5, {7320, 300, 2400, 315}, Frame1);
    page->place(enter_4x_value, {7320, 720, 2880, 375}, Frame1);
    page->place(SEND, {10560, 660, 1560, 495}, Frame1);
    // The drop-down stands on the page, over the frame's "Parameter" column.
    Combo1 = named<DropDown>("Combo1");
    Combo1->setShownText("   SELECT PARAMETER");
    page->place(Combo1, {840, 4200, 6600, 375});

    transaction = named<TextBox>("transaction");
    transaction->setLocked(true);
    set_point_size(transaction, 12);
    page->place(transaction, {480, 5280, 12480, 540});

    set_tab_chain({read_select, write_select, Combo1, enter_4x_value, SEND});
    page->arrange();
    SSTab1->addPage(page, "Read/Write (4x) Register");
}

// Page 1: Read Only (3x) Register
void MainWindow::build_measurement_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    ListView1 = named<ReportList>("ListView1");
    ipaddress_check_for_3x = named<TextBox>("ipaddress_check_for_3x");
    ipaddress_check_for_3x->setLocked(true);
    paint_background(ipaddress_check_for_3x, 0xFFFFFF);
    set_point_size(ipaddress_check_for_3x, 14);
    // The list stays where it is when a message appears above it.
    keep_place_when_hidden(ipaddress_check_for_3x);
    ipaddress_check_for_3x->hide();
    layout->addWidget(ipaddress_check_for_3x);
    layout->addWidget(ListView1, 1);
    SSTab1->addPage(page, "Read Only (3x) Register");
}

// Page 2: SEARCH DEVICES
void MainWindow::build_search_page()
{
    auto* page = new DesignPage;
    ListView2 = named<ReportList>("ListView2");
    page->place(ListView2, {1560, 960, 6615, 2775});
    Command7 = named<QPushButton>("Command7", "SEARCH DEVICES");
    set_point_size(Command7, 12);
    page->place(Command7, {2880, 3840, 2895, 375});
    error_in_scan = named<TextBox>("error_in_scan");
    error_in_scan->setEnabled(false);
    page->place(error_in_scan, {11520, 4770, 4095, 615});

    using network_frame::box_x, network_frame::row_y;
    network_parameter_window = named<QGroupBox>("network_parameter_window", "Internet Protocol (TCP/IP) properties");
    QGroupBox* const frame = network_parameter_window;
    page->place(frame, {network_frame::origin, QSize{6975, 3570}});
    network_frame::place_captions(*page, frame);
    const network_frame::AddressRow addresses[] = {
        {"ip_address", {&ip_address_byte_1, &ip_address_byte_2, &ip_address_byte_3, &ip_address_byte_4}, &ip_address},
        {"subnet_mask", {&subnet_mask_byte_1, &subnet_mask_byte_2, &subnet_mask_byte_3, &subnet_mask_byte_4},
         &subnet_mask},
        {"default_gateway",
         {&default_gateway_byte_1, &default_gateway_byte_2, &default_gateway_byte_3, &default_gateway_byte_4},
         &default_gateway},
    };
    // The IP address boxes stand on the page, level with their row, so that
    // disabling the frame leaves them open to typing.
    for (int row = 0; row < 3; ++row)
        network_frame::build_address_row(*page, frame, row, addresses[row], row == 0);
    hostname = named<TextBox>("hostname");
    hostname->setMaxLength(8);
    page->place(hostname, {box_x, row_y(3), 3240, 360}, frame);
    server_port = named<TextBox>("server_port");
    page->place(server_port, {box_x, row_y(4), 1200, 360}, frame);
    update = named<QPushButton>("update", "UPDATE");
    page->place(update, {box_x, row_y(5) + 60, 1560, 450}, frame);
    Command5 = named<QPushButton>("Command5", "FACTORY DEFAULT SETTING");
    Command5->setEnabled(false);
    Command5->hide();
    page->place(Command5, {box_x + 1800, row_y(5) + 60, 2880, 450}, frame);
    for (TextBox** box : addresses[0].octets)  // over the frame, not under it
        (*box)->raise();

    password_check = named<QGroupBox>("password_check", "Password_Authentication");
    password_check->hide();
    page->place(password_check, {1560, 4440, 6615, 1200});

    // Tab goes through the boxes row by row, the page's IP boxes first.
    set_tab_chain({ListView2, Command7, ip_address_byte_1, ip_address_byte_2, ip_address_byte_3, ip_address_byte_4,
                   subnet_mask_byte_1, subnet_mask_byte_2, subnet_mask_byte_3, subnet_mask_byte_4,
                   default_gateway_byte_1, default_gateway_byte_2, default_gateway_byte_3, default_gateway_byte_4,
                   hostname, server_port, update});

    page->arrange();
    SSTab1->addPage(page, "SEARCH DEVICES");
}

// Page 3: User Assignable Register
void MainWindow::build_user_assignable_page()
{
    auto* page = new DesignPage;
    Frame3 = named<QGroupBox>("Frame3");
    page->place(Frame3, {480, 1650, 13575, 7455});
    for (int i = 0; i < 20; ++i) {
        const int number = i + 1;
        const bool left = number <= 10;
        const int top = 480 + 600 * (i % 10);
        Check[i] = new CheckBox(QString());
        Check[i]->setObjectName(QString("Check%1").arg(number));
        // As tall as the drop-down, so the box stands level with its row.
        page->place(Check[i], {left ? 1080 : 7440, top, 255, 360}, Frame3);
        const QString caption = number == 19 ? QString("Register19") : QString("Register %1").arg(number);
        register_caption[i] = new QLabel(caption);
        register_caption[i]->setObjectName(QString("Label%1").arg(15 + number));
        const QRect label = !left ? QRect{7800, top, 1695, 375}
                            : number == 10 ? QRect{1320, top, 1695, 375}
                                           : QRect{1440, top, 1575, 375};
        page->place(register_caption[i], label, Frame3);
        Combo[i] = new DropDown;
        Combo[i]->setObjectName(QString("Combo%1").arg(number + 1));
        Combo[i]->setShownText("Select Parameter");
        Combo[i]->setEnabled(false);
        page->place(Combo[i], left ? QRect{3120, top, 3495, 360} : QRect{9600, top, 3855, 360}, Frame3);
    }
    read = named<QPushButton>("read", "READ");
    write = named<QPushButton>("write", "WRITE");
    page->place(read, {5160, 6600, 1215, 495}, Frame3);
    page->place(write, {7320, 6600, 1215, 495}, Frame3);
    page->arrange();
    SSTab1->addPage(page, "User Assignable Register");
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
}

