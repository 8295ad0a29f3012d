// The window as designed: every control's name, caption, font and state, and
// the pages laid out so that an operator reads every text whole and nothing
// moves under the pointer, at 1280 x 740 (a maximised window on a 1280 x 800
// screen) and at 1920 x 1080.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <numeric>

#include "catalogue/register_catalogue.h"
#include "meter_link/dialogs.h"
#include "meter_link/main_window.h"
#include "meter_link/meter_types.h"
#include "meter_link/password_dialogs.h"
#include "network/no_device_dialog.h"
#include "platform/message_box.h"
#include "platform/socket_link.h"
#include "support/window_fixture.h"

namespace {

int meter_position(int code)
{
    for (int i = 0; i < int(meter_type_table.size()); ++i)
        if (meter_type_table[std::size_t(i)].code == code)
            return i;
    return -1;
}

// The Load sizes the lists to the screen; the test screen is `size`.
void size_lists_for_screen(MainWindow& window, QSize size)
{
    for (ReportList* list : {window.ListView1, window.ListView3, window.ListView4})
        list->resize(int(size.width() / 1.042), int(size.height() / 1.29));
}

// A main window on a chosen meter, at a given size, shown. With `built_at`
// the meter's lists are built and laid out first at that other size (as a
// grab of the window before it is shown maximised lays them out).
struct ShownWindow {
    ShownWindow(QSize size, int code, QSize built_at = {})
    {
        message_box::install([](const QString&, const QString&) {});
        window = std::make_unique<MainWindow>();
        window->end_program = [] {};
        window->Form_Load();
        window->Form7->Combo22->setListIndex(meter_position(code));
        window->Form7->Command1_Click();
        window->setWindowState(Qt::WindowNoState);
        if (built_at.isValid()) {
            window->hide();
            size_lists_for_screen(*window, built_at);
            window->resize(built_at);
            window->SSTab1->setCurrentPage(1);
            window->grab();
        }
        size_lists_for_screen(*window, size);
        window->resize(size);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->size(), size);
    }
    ~ShownWindow()
    {
        window.reset();
        message_box::install({});
    }
    // Shows a page and lets its layout settle.
    QWidget* page(int index)
    {
        window->SSTab1->setCurrentPage(index);
        QCoreApplication::processEvents();
        return window->SSTab1->widget(index);
    }
    MainWindow* operator->() const { return window.get(); }
    std::unique_ptr<MainWindow> window;
};

QString plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The width a button's style gives its text.
int button_room(QAbstractButton* button, QStyle::SubElement contents)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(contents, &option, button).width();
}

// What is wrong with how `control` shows its own text, or nothing.
QString text_cut(QWidget* control)
{
    const QFontMetrics metrics(control->font());
    int room = -1;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(control); label && label->pixmap().isNull()) {
        text = label->text();
        room = label->contentsRect().width();
    } else if (auto* push = qobject_cast<QPushButton*>(control)) {
        text = plain(push->text());
        room = button_room(push, QStyle::SE_PushButtonContents);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
        text = check->text();
        room = button_room(check, QStyle::SE_CheckBoxContents);
    } else if (auto* option_button = qobject_cast<QRadioButton*>(control)) {
        text = option_button->text();
        room = button_room(option_button, QStyle::SE_RadioButtonContents);
    } else if (auto* frame = qobject_cast<QGroupBox*>(control)) {
        text = frame->title();
        room = frame->width();
    }
    if (text.isEmpty() || metrics.horizontalAdvance(text) <= room)
        return {};
    return QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(control->objectName(), text)
        .arg(metrics.horizontalAdvance(text)).arg(room);
}

// The room a drop-down has for the text it shows.
int drop_down_room(QComboBox* combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
}

// A box's room for its text.
int text_box_room(QLineEdit* box)
{
    return box->contentsRect().width() - 2 * 2 - box->textMargins().left() - box->textMargins().right();
}

// The controls that stand on a page or in a frame on it, as the operator sees them.
QList<QWidget*> placed_controls(QWidget* page)
{
    QList<QWidget*> controls;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        const bool placed = parent == page || (qobject_cast<QGroupBox*>(parent) && parent->parentWidget() == page);
        if (placed && w->isVisibleTo(page))
            controls << w;
    }
    return controls;
}

// Where a control shows something: a check box without a caption only in its indicator.
QRect occupied(QWidget* control)
{
    if (auto* check = qobject_cast<QCheckBox*>(control); check && check->text().isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(check);
        const QRect indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        return indicator.translated(check->pos());
    }
    return control->geometry();
}

int vertical_centre(const QWidget* w)
{
    return w->mapTo(w->window(), w->rect().center()).y();
}

QRect on_window(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

void add_sizes()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1280 x 740") << QSize(1280, 740);
    QTest::newRow("1920 x 1080") << QSize(1920, 1080);
}

}  // namespace

class WindowDesignTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void controlTable_data();
    void controlTable();
    void ipBoxesOpenWhileTheFrameIsDisabled();

    void everyTextWhole_data();
    void everyTextWhole();
    void userAssignableRows_data();
    void userAssignableRows();
    void searchPagePlaces_data();
    void searchPagePlaces();
    void nothingMovesWhenOptionsOrMessagesAppear_data();
    void nothingMovesWhenOptionsOrMessagesAppear();
    void measurementNamesWhole_data();
    void measurementNamesWhole();
    void listColumnsFollowTheShownWidth_data();
    void listColumnsFollowTheShownWidth();
    void locationShowsTheStartOfThePath();

private:
    QTemporaryDir home_;
};

void WindowDesignTest::initTestCase()
{
    qputenv("HOME", home_.path().toUtf8());
    SockMain::redirectBroadcast(unheard_broadcast_target());
}

void WindowDesignTest::controlTable_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");  // a null text: not checked
    QTest::addColumn<int>("points");       // 0: the platform's size
    QTest::addColumn<QString>("state");    // "hidden", "disabled", "locked", "masked"
    auto row = [](const char* form, const char* name, const char* caption, int points = 0, const char* state = "") {
        QTest::addRow("%s.%s", form, name) << QString(form) << QString(name)
                                           << (caption ? QString(caption) : QString()) << points << QString(state);
    };
    // Top bar
    row("Form1", "Form1", "ORVEL TARVEX Ver-10.01Z");
    row("Form1", "Label1", " IP Address");
    row("Form1", "txtHost", "");
    row("Form1", "Label2", " Port ");
    row("Form1", "txtPort", "502");
    row("Form1", "cmdConnect", "&CONNECT");
    row("Form1", "Label3", "");
    row("Form1", "excel_label", "Location:", 0, "hidden");
    row("Form1", "excel_address", "", 0, "hidden");
    row("Form1", "normal_data", "Normal data", 0, "hidden");
    row("Form1", "mapped_data", "Mapped data", 0, "hidden");
    row("Form1", "Label36", "Meter Type");
    row("Form1", "txtmtr", nullptr, 0, "locked");
    row("Form1", "SSTab1", nullptr);
    // Page 0
    row("Form1", "Picture1", nullptr);
    row("Form1", "transaction", "", 12, "locked");
    row("Form1", "Frame2", "");
    row("Form1", "read_select", "Read 4x data");
    row("Form1", "write_select", "Write 4x data");
    row("Form1", "Combo1", "   SELECT PARAMETER");
    row("Form1", "Frame1", "");
    row("Form1", "Label4", "Parameter");
    row("Form1", "Label5", "Value");
    row("Form1", "enter_4x_value", "");
    row("Form1", "SEND", "SEND");
    // Page 1
    row("Form1", "ListView1", nullptr);
    row("Form1", "ipaddress_check_for_3x", "", 14, "hidden locked");
    // Page 2
    row("Form1", "ListView2", nullptr);
    row("Form1", "Command7", "SEARCH DEVICES", 12);
    row("Form1", "error_in_scan", "", 0, "disabled");
    for (const char* name : {"ip_address_byte_1", "ip_address_byte_2", "ip_address_byte_3", "ip_address_byte_4",
                             "subnet_mask_byte_1", "subnet_mask_byte_4", "default_gateway_byte_1",
                             "default_gateway_byte_4", "server_port", "hostname"})
        row("Form1", name, "");
    row("Form1", "network_parameter_window", "Internet Protocol (TCP/IP) properties");
    row("Form1", "update", "UPDATE");
    row("Form1", "ip_address", "", 0, "locked");
    row("Form1", "subnet_mask", "", 0, "locked");
    row("Form1", "default_gateway", "", 0, "locked");
    row("Form1", "password_check", "Password_Authentication", 0, "hidden");
    row("Form1", "Command5", "FACTORY DEFAULT SETTING", 0, "hidden disabled");
    // Page 3
    row("Form1", "Frame3", "");
    row("Form1", "Check1", nullptr);
    row("Form1", "Check20", nullptr);
    row("Form1", "Label16", "Register 1");
    row("Form1", "Label25", "Register 10");
    row("Form1", "Label26", "Register 11");
    row("Form1", "Label34", "Register19");
    row("Form1", "Label35", "Register 20");
    row("Form1", "Combo2", "Select Parameter", 0, "disabled");
    row("Form1", "Combo21", "Select Parameter", 0, "disabled");
    row("Form1", "read", "READ");
    row("Form1", "write", "WRITE");
    // Pages 4 and 5
    row("Form1", "ListView3", nullptr);
    row("Form1", "ListView4", nullptr);
    // Dialogs
    row("Form7", "Form7", "Select meter");
    row("Form7", "Combo22", "Select The Connected Meter");
    row("Form7", "Command1", "OK");
    row("Form6", "Form6", "DEVICE_STATUS");
    row("Form6", "Command1", "OK");
    row("Form3", "Form3", "Password_Authentication");
    row("Form3", "form3_hostname_label", "Hostname :");
    row("Form3", "form3_hostname", nullptr, 0, "locked");
    row("Form3", "Label1", "Ip Address :");
    row("Form3", "form3_ip_address", nullptr, 0, "locked");
    row("Form3", "Password", "Password :");
    row("Form3", "form3_password", "", 0, "masked");
    row("Form3", "form3_password_ok", "OK");
    row("Form4", "Form4", "Password Authentication info");
    row("Form4", "Picture1", nullptr);
    row("Form4", "Label1", "Authentication failed", 12);
    row("Form4", "Command1", "OK");
}

// Each control of the design tables: its name, caption, font and state as
// designed, before the window's Load runs.
void WindowDesignTest::controlTable()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(int, points);
    QFETCH(QString, state);
    MainWindow window;
    QWidget* owner = &window;
    if (form == "Form7")
        owner = window.Form7;
    else if (form == "Form6")
        owner = window.Form6;
    else if (form == "Form3")
        owner = &window.password_dialog();
    else if (form == "Form4")
        owner = (window.password_dialog(), window.Form4);
    QWidget* control = owner->objectName() == name ? owner : owner->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));

    if (!caption.isNull()) {
        QString shown;
        if (control->isWindow())
            shown = control->windowTitle();
        else if (auto* label = qobject_cast<QLabel*>(control))
            shown = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            shown = button->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(control))
            shown = frame->title();
        else if (auto* drop_down = qobject_cast<DropDown*>(control))
            shown = drop_down->shownText();
        else if (auto* box = qobject_cast<QLineEdit*>(control))
            shown = box->text();
        QCOMPARE(shown, caption);
    }
    QCOMPARE(control->font().pointSize(), points ? points : QApplication::font(control).pointSize());
    if (!control->isWindow())
        QCOMPARE(control->isHidden(), state.contains("hidden"));
    QCOMPARE(control->isEnabled(), !state.contains("disabled"));
    if (auto* box = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(box->isReadOnly(), state.contains("locked"));
        QCOMPARE(box->echoMode() == QLineEdit::Password, state.contains("masked"));
    }
}

// The IP address boxes stand on the search page, not in the frame that UPDATE
// disables: the operator can still type into them.
void WindowDesignTest::ipBoxesOpenWhileTheFrameIsDisabled()
{
    MainWindow window;
    window.network_parameter_window->setEnabled(false);
    for (TextBox* box : {window.ip_address_byte_1, window.ip_address_byte_2, window.ip_address_byte_3,
                         window.ip_address_byte_4}) {
        QVERIFY(!window.network_parameter_window->isAncestorOf(box));
        QVERIFY(box->isEnabled());
        QTest::keyClicks(box, "12");
        QCOMPARE(box->text(), QString("12"));
    }
    for (TextBox* box : {window.subnet_mask_byte_1, window.default_gateway_byte_4, window.server_port}) {
        QVERIFY(!box->isEnabled());
        QTest::keyClicks(box, "12");
        QVERIFY(box->text().isEmpty());
    }
}

void WindowDesignTest::everyTextWhole_data() { add_sizes(); }

// On every page: each control lies inside its page or frame, controls do not
// overlap, and every caption, button and option shows its text whole, as do
// the boxes and drop-downs with the longest texts they are given.
void WindowDesignTest::everyTextWhole()
{
    QFETCH(QSize, size);
    ShownWindow w(size, 200);
    w.page(1);  // the lists are built on the page they are shown on
    for (int index : {0, 1, 2, 3}) {
        QWidget* page = w.page(index);
        if (index == 1) {
            w->normal_data->show();
            w->mapped_data->show();
        }
        const QList<QWidget*> controls = placed_controls(page);
        for (QWidget* control : controls) {
            const QString cut = text_cut(control);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
            QVERIFY2(control->parentWidget()->rect().contains(control->geometry()),
                     qPrintable(QStringLiteral("%1 leaves its page or frame").arg(control->objectName())));
            for (QWidget* other : controls) {
                if (other == control || other->parentWidget() != control->parentWidget()
                    || qobject_cast<QGroupBox*>(control) || qobject_cast<QGroupBox*>(other))
                    continue;
                QVERIFY2(!occupied(control).intersects(occupied(other)),
                         qPrintable(QStringLiteral("%1 overlaps %2").arg(control->objectName(), other->objectName())));
            }
        }
    }
    for (QWidget* control : std::initializer_list<QWidget*>{w->Label1, w->Label2, w->cmdConnect, w->excel_label,
                                                             w->Label36, w->normal_data, w->mapped_data}) {
        const QString cut = text_cut(control);
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
    }
    // The longest texts the boxes are given.
    const QList<std::pair<QLineEdit*, QString>> longest{
        {w->txtHost, "255.255.255.255"},
        {w->txtPort, "65535"},
        {w->txtmtr, "PQ8800 NX VER >30.xx"},
        {w->transaction, "Enter IpAddress Before 'READ/WRITE' 4x Register"},
        {w->error_in_scan, "ERROR IN TRANSMISSION"},
        {w->enter_4x_value, "-3.402823e+38"},
        {w->ip_address_byte_1, "255"},
        {w->subnet_mask_byte_4, "255"},
        {w->server_port, "65535"},
        {w->hostname, "WWWWWWWW"},
    };
    for (const auto& [box, text] : longest)
        QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(text) <= text_box_room(box), qPrintable(box->objectName()));
    // The parameter list of the meter family with the longest names.
    for (int i = 0; i < w->Combo1->count(); ++i)
        QVERIFY2(QFontMetrics(w->Combo1->font()).horizontalAdvance(w->Combo1->itemText(i)) <= drop_down_room(w->Combo1),
                 qPrintable(w->Combo1->itemText(i)));
}

void WindowDesignTest::userAssignableRows_data()
{
    add_sizes();
}

// Each row reads as one: its check box just left of its caption, level with
// its drop-down, rows apart; READ and WRITE below the rows where the design
// puts them; every choice of every family whole in the drop-downs.
void WindowDesignTest::userAssignableRows()
{
    QFETCH(QSize, size);
    ShownWindow w(size, 200);
    w.page(3);
    const QWidget* frame = w->Frame3;
    for (int i = 0; i < 20; ++i) {
        QWidget* check = w->Check[std::size_t(i)];
        const QWidget* caption = w->register_caption[std::size_t(i)];
        const QWidget* combo = w->Combo[std::size_t(i)];
        const int gap = caption->geometry().left() - check->geometry().left();
        QVERIFY2(gap >= 16 && gap <= 40, qPrintable(QStringLiteral("row %1: caption %2 px from its box").arg(i + 1).arg(gap)));
        QVERIFY(occupied(check).right() < caption->geometry().left());
        QVERIFY(caption->geometry().right() < combo->geometry().left());
        QVERIFY(qAbs(vertical_centre(check) - vertical_centre(combo)) <= 2);
        QVERIFY(qAbs(vertical_centre(caption) - vertical_centre(combo)) <= 2);
        if (i % 10 != 9) {
            const QWidget* below = w->Combo[std::size_t(i + 1)];
            QVERIFY2(combo->geometry().bottom() + 4 < below->geometry().top(), qPrintable(QString::number(i + 1)));
        }
        // The right column's box stands clear of the left column's drop-down.
        if (i >= 10)
            QVERIFY(w->Combo[std::size_t(i - 10)]->geometry().right() + 16 < occupied(check).left());
    }
    // READ and WRITE where the design puts them: 5160 and 7320 twips of the
    // frame's 13575, below the last rows.
    for (const auto& [button, x] : {std::pair<QWidget*, double>{w->read, 5160}, {w->write, 7320}}) {
        QVERIFY(qAbs(button->geometry().left() / double(frame->width()) - x / 13575) < 0.01);
        QVERIFY(button->geometry().top() > w->Combo[9]->geometry().bottom());
        QVERIFY(button->geometry().top() > w->Combo[19]->geometry().bottom());
    }
    for (meter_family family : {meter_family::family_base, meter_family::family_NewQM, meter_family::family_1,
                                meter_family::family_2, meter_family::family_DR62XX}) {
        for (const catalogue_entry* entry : catalogue_of(family).choice_list())
            for (DropDown* combo : {w->Combo[0], w->Combo[19]})
                QVERIFY2(QFontMetrics(combo->font()).horizontalAdvance(entry->ua_text) <= drop_down_room(combo),
                         qPrintable(entry->ua_text));
    }
}

void WindowDesignTest::searchPagePlaces_data() { add_sizes(); }

// The search page: the IP address boxes level with the frame's "IP Address :"
// row and in line with the boxes below them, SEARCH DEVICES below the list,
// the status box below the frame.
void WindowDesignTest::searchPagePlaces()
{
    QFETCH(QSize, size);
    ShownWindow w(size, 40);
    w.page(2);
    const QLabel* ip_caption = nullptr;
    for (QLabel* label : w->network_parameter_window->findChildren<QLabel*>())
        if (label->text() == "IP Address :")
            ip_caption = label;
    QVERIFY(ip_caption);
    const std::array<TextBox*, 4> ip{w->ip_address_byte_1, w->ip_address_byte_2, w->ip_address_byte_3,
                                     w->ip_address_byte_4};
    const std::array<TextBox*, 4> mask{w->subnet_mask_byte_1, w->subnet_mask_byte_2, w->subnet_mask_byte_3,
                                       w->subnet_mask_byte_4};
    for (std::size_t i = 0; i < 4; ++i) {
        QVERIFY(qAbs(vertical_centre(ip[i]) - vertical_centre(ip_caption)) <= 2);
        QVERIFY(qAbs(on_window(ip[i]).left() - on_window(mask[i]).left()) <= 1);
        QVERIFY(on_window(ip[i]).bottom() < on_window(mask[i]).top());
        QVERIFY(on_window(w->network_parameter_window).contains(on_window(ip[i])));
        // On top of the frame, where the operator can reach them.
        const QPoint centre = on_window(ip[i]).center();
        QCOMPARE(w.window->childAt(centre), static_cast<QWidget*>(ip[i]));
    }
    const QRect list = w->ListView2->geometry();
    const QRect search = w->Command7->geometry();
    QVERIFY(search.top() > list.bottom());
    QVERIFY(search.left() > list.left() && search.right() < list.right());
    QVERIFY(w->error_in_scan->geometry().top() > w->network_parameter_window->geometry().bottom());
}

void WindowDesignTest::nothingMovesWhenOptionsOrMessagesAppear_data() { add_sizes(); }

void WindowDesignTest::nothingMovesWhenOptionsOrMessagesAppear()
{
    QFETCH(QSize, size);
    ShownWindow w(size, 40);
    w.page(0);
    QVERIFY(w->normal_data->isHidden());
    const QRect tabs = on_window(w->SSTab1->tabBar());
    const QRect bar = on_window(w->txtmtr);
    w.page(1);
    QVERIFY(w->normal_data->isVisible() && w->mapped_data->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(on_window(w->SSTab1->tabBar()), tabs);
    QCOMPARE(on_window(w->txtmtr), bar);

    const QRect list = on_window(w->ListView1);
    w->ipaddress_check_for_3x->setText("        DEVICE DISCONNECTED");
    w->ipaddress_check_for_3x->show();
    QCoreApplication::processEvents();
    QCOMPARE(on_window(w->ListView1), list);
    QVERIFY(QFontMetrics(w->ipaddress_check_for_3x->font()).horizontalAdvance(w->ipaddress_check_for_3x->text())
            <= text_box_room(w->ipaddress_check_for_3x));
}

void WindowDesignTest::measurementNamesWhole_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("code");
    for (const QSize size : {QSize(1280, 740), QSize(1920, 1080)})
        for (int code : {40, 100, 120, 140, 200})
            QTest::addRow("%d x %d, meter %d", size.width(), size.height(), code) << size << code;
}

// Every name in the measurement lists whole, room in the value columns for
// the widest value, and all of it within the list's width.
void WindowDesignTest::measurementNamesWhole()
{
    QFETCH(QSize, size);
    QFETCH(int, code);
    ShownWindow w(size, code);
    w.page(1);
    QList<std::pair<int, ReportList*>> lists{{1, w->ListView1}};
    if (code == 200)
        lists << std::pair{4, w->ListView3} << std::pair{5, w->ListView4};
    for (const auto& [page, list] : lists) {
        w.page(page);
        QVERIFY(list->itemCount() > 0);
        const QFontMetrics metrics(list->font());
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        int total = 0;
        for (int c = 0; c < list->columnCount(); ++c) {
            total += list->columnWidth(c);
            if (list->headerItem()->text(c) == "Value")
                QVERIFY(metrics.horizontalAdvance("-3.402823e+38") + margins <= list->columnWidth(c));
            for (int row = 1; row <= list->itemCount(); ++row) {
                const QString text = list->text(row, c);
                QVERIFY2(metrics.horizontalAdvance(text) + margins <= list->columnWidth(c),
                         qPrintable(QStringLiteral("%1 row %2: \"%3\" cut").arg(list->objectName()).arg(row).arg(text)));
            }
        }
        const int scroll_bar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        QVERIFY2(total <= list->width() - 2 * list->frameWidth() - scroll_bar,
                 qPrintable(QStringLiteral("%1: %2 px of columns in %3").arg(list->objectName()).arg(total).arg(list->width())));
    }
}

void WindowDesignTest::listColumnsFollowTheShownWidth_data()
{
    QTest::addColumn<QSize>("built_at");
    QTest::addColumn<QSize>("size");
    QTest::newRow("built at 1280 x 740, shown at 1920 x 1080") << QSize(1280, 740) << QSize(1920, 1080);
    QTest::newRow("built at 1920 x 1080, shown at 1280 x 740") << QSize(1920, 1080) << QSize(1280, 740);
}

// Lists built and laid out at one window size and shown at another fill
// their width with columns as they would had they been built there, every
// name whole; when the window is resized they follow again, but for a list
// whose columns the operator has sized: it keeps the operator's widths.
void WindowDesignTest::listColumnsFollowTheShownWidth()
{
    QFETCH(QSize, built_at);
    QFETCH(QSize, size);
    ShownWindow w(size, 200, built_at);
    const QList<std::pair<int, ReportList*>> lists{{1, w->ListView1}, {4, w->ListView3}, {5, w->ListView4}};
    const auto widths = [](ReportList* list) {
        QList<int> widths;
        for (int c = 0; c < list->columnCount(); ++c)
            widths << list->columnWidth(c);
        return widths;
    };
    // The columns take the list's width but for a scroll bar's room and a
    // little more (the energy list's take 97.5 % of it by design).
    const auto fills = [&](ReportList* list) {
        const QList<int> each = widths(list);
        const int columns = std::accumulate(each.begin(), each.end(), 0);
        const int room = list->width() - 2 * list->frameWidth() -
                         list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
        const QFontMetrics metrics(list->font());
        const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        for (int c = 0; c < list->columnCount(); ++c)
            for (int row = 1; row <= list->itemCount(); ++row)
                if (metrics.horizontalAdvance(list->text(row, c)) + margins > list->columnWidth(c))
                    return QStringLiteral("%1 row %2: \"%3\" cut").arg(list->objectName()).arg(row).arg(list->text(row, c));
        if (columns > room || columns < room * 95 / 100)
            return QStringLiteral("%1: %2 px of columns in %3 px").arg(list->objectName()).arg(columns).arg(room);
        return QString();
    };
    for (const auto& [page, list] : lists) {
        w.page(page);
        QVERIFY(list->itemCount() > 0);
        QCOMPARE(fills(list), QString());
    }

    // The operator drags the right edge of the 3x list's second column.
    ReportList* dragged = w->ListView1;
    w.page(1);
    QHeaderView* header = dragged->header();
    const QPoint edge(header->sectionViewportPosition(1) + header->sectionSize(1) - 1, header->height() / 2);
    const int before = dragged->columnWidth(1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, edge);
    const QPoint moved = edge + QPoint(40, 0);
    QMouseEvent move(QEvent::MouseMove, moved, header->viewport()->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, moved);
    QCOMPARE(dragged->columnWidth(1), before + 40);
    const QList<int> operators = widths(dragged);

    size_lists_for_screen(*w.window, built_at);
    w->resize(built_at);
    QTRY_COMPARE(w->size(), built_at);
    for (const auto& [page, list] : lists) {
        w.page(page);
        if (list == dragged)
            QCOMPARE(widths(list), operators);
        else
            QCOMPARE(fills(list), QString());
    }
}

// The path box is wide enough for a log's path at 1280 px, and a path written
// into it shows from its start, also when it is longer than the box.
void WindowDesignTest::locationShowsTheStartOfThePath()
{
    ShownWindow w(QSize(1280, 740), 40);
    const QString path = QStringLiteral("/home/operator/TARVEX_LOG_FILES/12.31.2026_23.59.59.xls");
    QVERIFY(QFontMetrics(w->excel_address->font()).horizontalAdvance(path) <= text_box_room(w->excel_address));
    const QString longer = QStringLiteral("/home/operator/a/much/longer/folder/name/than/the/box/can/show/") + path;
    w->excel_address->setText(longer);
    QCOMPARE(w->excel_address->cursorPosition(), 0);
    w->excel_address->setText(path);
    QCOMPARE(w->excel_address->cursorPosition(), 0);
}

QTEST_MAIN(WindowDesignTest)
#include "test_window_design.moc"
