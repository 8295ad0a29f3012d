// The event rules of the controls, the tab control and the timers.
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextLayout>
#include <QThread>
#include <QtTest>

#include <algorithm>

#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/repaint_pacing.h"
#include "platform/report_list.h"
#include "platform/tab_control.h"
#include "support/posted_events.h"

namespace {
// The region each paint of a widget covered, and the number of paints.
struct PaintRecorder : QObject {
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
};

// The tick count once every timer due within `ms` from now has timed out and
// been handled, and before any timer due later has: Qt times timers out in the
// order they fall due, so a precise timer started now for `ms` comes after the
// first and before the others, however busy the machine is. -1 if it never came.
int ticksOnceTimersDueWithin(int ms, const int& ticks)
{
    int seen = -1;
    QTimer sync;
    sync.setSingleShot(true);
    sync.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sync, &QTimer::timeout, [&] { seen = ticks; });
    sync.start(std::max(ms, 1));  // a timer of 0 would be a posted event, not a timer
    return QTest::qWaitFor([&] { return seen >= 0; }, ms + 60000) ? seen : -1;
}

// Keeps the thread busy until a tick of a timer of `intervalMs`, started no
// later than `since` was, is due (a Qt timer may time out up to 5% late). The timers read
// the real clock, which a test cannot drive: only real time makes a tick due
// while the thread is busy. A loaded machine only keeps it busy longer.
void blockUntilTickIsDue(const QElapsedTimer& since, int intervalMs)
{
    const qint64 due = intervalMs + intervalMs / 20 + 1;
    while (since.elapsed() < due)
        QThread::msleep(quint64(due - since.elapsed()));
}
// The ways a running timer starts its interval again.
enum restarted_by { by_restart, by_interval, by_enabling };
}  // namespace

class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    void dropDownFillAndClearRaiseNothing();
    void dropDownClickOnlyOnChange();
    void dropDownShownText();
    void textBoxChangeOnlyOnChange();
    void textBoxKeyFilterDropsKeys();
    void textBoxKeyCodes_data();
    void textBoxKeyCodes();
    void textBoxTabMovesFocus();
    void checkAndOptionClickFromCode();
    void tabFlagOnShownPageKeepsPage();
    void tabOperatorCannotChooseUnavailablePage();
    void tabCodeSelectsUnavailablePage();
    void timerEnableDoesNotRestart();
    void timerIntervalChangeRestarts_data();
    void timerIntervalChangeRestarts();
    void timerDisableDropsPendingTick();
    void timerRestartedAtALateTickWaitsWholeInterval_data();
    void timerRestartedAtALateTickWaitsWholeInterval();
    void listRepaintsTheCellsWritten();
    void listCellsLookAsTheStyleDrawsThem_data();
    void listCellsLookAsTheStyleDrawsThem();
    void listInAWindowPaintsOnlyItsCells_data();
    void listInAWindowPaintsOnlyItsCells();
    void listCellWrittenOverLeavesCopiesAlone();
    void listCellReadInPlaceReadsAsItsCopy();
    void listGoesWithItsRows();
    void pacedWindowShowsChangesTogether();
};

void ControlsTest::dropDownFillAndClearRaiseNothing()
{
    DropDown combo;
    combo.setShownText("Select Parameter");
    int clicks = 0;
    connect(&combo, &DropDown::Click, [&] { ++clicks; });
    combo.addEntry("Volts1 - 0x0000");
    combo.addEntry("Volts2 - 0x0002");
    QCOMPARE(combo.listIndex(), -1);
    combo.setListIndex(1);
    QCOMPARE(clicks, 1);
    combo.clearEntries();
    QCOMPARE(clicks, 1);
    QCOMPARE(combo.listIndex(), -1);

    // Even without a shown text, the first entry is not selected by a fill.
    DropDown bare;
    connect(&bare, &DropDown::Click, [&] { ++clicks; });
    bare.addEntry("a");
    QCOMPARE(bare.listIndex(), -1);
    QCOMPARE(clicks, 1);
}

void ControlsTest::dropDownClickOnlyOnChange()
{
    DropDown combo;
    for (const char* text : {"a", "b", "c"})
        combo.addEntry(text);
    QList<int> seen;
    connect(&combo, &DropDown::Click, [&] { seen << combo.listIndex(); });
    combo.setListIndex(2);
    combo.setListIndex(2);
    combo.setListIndex(0);
    combo.setListIndex(7);
    QCOMPARE(seen, (QList<int>{2, 0}));
}

void ControlsTest::dropDownShownText()
{
    DropDown combo;
    combo.setShownText("   SELECT PARAMETER");
    combo.addEntry("Password");
    QCOMPARE(combo.shownText(), QString("   SELECT PARAMETER"));
    combo.setListIndex(0);
    QCOMPARE(combo.shownText(), QString("Password"));
    int clicks = 0;
    connect(&combo, &DropDown::Click, [&] { ++clicks; });
    combo.setShownText("Select Parameter");
    QCOMPARE(combo.listIndex(), -1);
    QCOMPARE(combo.shownText(), QString("Select Parameter"));
    QCOMPARE(clicks, 0);
}

void ControlsTest::textBoxChangeOnlyOnChange()
{
    TextBox box;
    QStringList seen;
    connect(&box, &TextBox::Change, [&] { seen << box.text(); });
    box.setText("502");
    box.setText("502");
    box.setText("");
    QTest::keyClicks(&box, "12");
    QCOMPARE(seen, (QStringList{"502", "", "1", "12"}));
}

void ControlsTest::textBoxKeyFilterDropsKeys()
{
    TextBox box;
    QList<int> keys;
    box.keyPress = [&](int& key) {
        keys << key;
        if (key != 8 && (key < '0' || key > '9'))
            key = 0;
    };
    QTest::keyClicks(&box, "1a2.");
    QCOMPARE(box.text(), QString("12"));
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(box.text(), QString("1"));
    QCOMPARE(keys, (QList<int>{'1', 'a', '2', '.', 8}));
}

void ControlsTest::textBoxKeyCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("code");  // 0: the filter does not see the key
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << 13;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 13;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << 0 << 8;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << 27;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << int(Qt::ControlModifier) << 3;
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << int(Qt::ControlModifier) << 22;
    QTest::newRow("blank") << int(Qt::Key_Space) << 0 << 32;
    QTest::newRow("point") << int(Qt::Key_Period) << 0 << 46;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << 0;
    QTest::newRow("arrow") << int(Qt::Key_Left) << 0 << 0;
    QTest::newRow("F2") << int(Qt::Key_F2) << 0 << 0;
}

// Every key that types a character reaches the filter with the code a
// character-based key filter expects; a dropped key changes nothing.
void ControlsTest::textBoxKeyCodes()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, code);
    TextBox box;
    box.setText("12");
    QList<int> seen;
    box.keyPress = [&](int& k) {
        seen << k;
        k = 0;
    };
    QTest::keyClick(&box, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(seen, code ? QList<int>{code} : QList<int>{});
    if (code)
        QCOMPARE(box.text(), QString("12"));
}

void ControlsTest::textBoxTabMovesFocus()
{
    QWidget form;
    auto* first = new TextBox(&form);
    auto* second = new TextBox(&form);
    second->move(0, 40);
    int filtered = 0;
    first->keyPress = [&](int& k) {
        ++filtered;
        k = 0;
    };
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(second->hasFocus());
    QCOMPARE(filtered, 0);
}

void ControlsTest::checkAndOptionClickFromCode()
{
    CheckBox check("");
    int checkClicks = 0;
    connect(&check, &CheckBox::Click, [&] { ++checkClicks; });
    check.setValue(true);
    check.setValue(true);
    check.setValue(false);
    QCOMPARE(checkClicks, 2);

    QWidget group;
    OptionButton first("a", &group), second("b", &group);
    int firstClicks = 0, secondClicks = 0;
    connect(&first, &OptionButton::Click, [&] { ++firstClicks; });
    connect(&second, &OptionButton::Click, [&] { ++secondClicks; });
    first.setValue(true);
    second.setValue(true);
    QCOMPARE(firstClicks, 1);
    QCOMPARE(secondClicks, 1);
    QVERIFY(!first.value());
}

namespace {
struct Tabs {
    TabControl tabs;
    QList<int> clicks;  // previous page of every Click
    Tabs()
    {
        for (int i = 0; i < 6; ++i)
            tabs.addPage(new QWidget, QString("page %1").arg(i));
        QObject::connect(&tabs, &TabControl::Click, [this](int previous) { clicks << previous; });
    }
};
}  // namespace

void ControlsTest::tabFlagOnShownPageKeepsPage()
{
    Tabs t;
    t.tabs.setCurrentPage(2);
    t.clicks.clear();
    t.tabs.setPageAvailable(2, false);
    QCOMPARE(t.tabs.currentPage(), 2);
    QVERIFY(t.clicks.isEmpty());
    QVERIFY(!t.tabs.pageAvailable(2));
    // Leaving it: it cannot be chosen again by the operator.
    t.tabs.setCurrentPage(1);
    t.tabs.tabBar()->setCurrentIndex(2);
    QCOMPARE(t.tabs.currentPage(), 1);
}

void ControlsTest::tabOperatorCannotChooseUnavailablePage()
{
    Tabs t;
    t.tabs.setCurrentPage(0);
    t.tabs.setPageAvailable(4, false);
    t.clicks.clear();
    t.tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.tabs));
    const QRect rect = t.tabs.tabBar()->tabRect(4);
    QTest::mouseClick(t.tabs.tabBar(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(t.tabs.currentPage(), 0);
    // Any other route of the operator, e.g. a direct index change of the bar.
    t.tabs.QTabWidget::setCurrentIndex(4);
    QCOMPARE(t.tabs.currentPage(), 0);
    QVERIFY(t.clicks.isEmpty());
    QTest::mouseClick(t.tabs.tabBar(), Qt::LeftButton, {}, t.tabs.tabBar()->tabRect(3).center());
    QCOMPARE(t.tabs.currentPage(), 3);
    QCOMPARE(t.clicks, (QList<int>{0}));
}

void ControlsTest::tabCodeSelectsUnavailablePage()
{
    Tabs t;
    t.tabs.setCurrentPage(0);
    t.tabs.setPageAvailable(5, false);
    t.clicks.clear();
    t.tabs.setCurrentPage(5);
    QCOMPARE(t.tabs.currentPage(), 5);
    QCOMPARE(t.clicks, (QList<int>{0}));
    t.tabs.setCurrentPage(5);
    QCOMPARE(t.clicks.size(), 1);
}

void ControlsTest::timerEnableDoesNotRestart()
{
    QObject owner;
    IntervalTimer timer("T", 150, true, &owner);
    QElapsedTimer since;  // from no sooner than the timer's start
    since.start();
    int ticks = 0;
    connect(&timer, &IntervalTimer::Timer, [&] { ++ticks; });
    // The thread is busy past the interval: the tick is due.
    blockUntilTickIsDue(since, 150);
    // Enabling a running timer again does not push its due tick back.
    timer.setEnabled(true);
    QCOMPARE(ticksOnceTimersDueWithin(1, ticks), 1);
}

void ControlsTest::timerIntervalChangeRestarts_data()
{
    QTest::addColumn<bool>("byRestart");
    QTest::newRow("same interval written again") << false;
    QTest::newRow("restart") << true;
}

void ControlsTest::timerIntervalChangeRestarts()
{
    QFETCH(bool, byRestart);
    QObject owner;
    // The interval is long so that the event loop surely comes round within it.
    IntervalTimer timer("T", 1000, true, &owner);
    QElapsedTimer since;  // from no sooner than the timer's start
    since.start();
    int ticks = 0;
    connect(&timer, &IntervalTimer::Timer, [&] { ++ticks; });
    // The thread is busy past the interval: the tick is due.
    blockUntilTickIsDue(since, 1000);
    // The timer starts its whole interval again: the due tick is dropped.
    if (byRestart)
        timer.restart();
    else
        timer.setInterval(1000);
    QCOMPARE(ticksOnceTimersDueWithin(1, ticks), 0);
    QVERIFY(timer.isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(ticks, 1, 30000);
    // An interval of 0 never ticks, not even where the next tick was due.
    timer.setInterval(0);
    QCOMPARE(ticksOnceTimersDueWithin(1100, ticks), 1);
}

void ControlsTest::timerDisableDropsPendingTick()
{
    QObject owner;
    IntervalTimer timer("T", 10, true, &owner);
    int ticks = 0;
    connect(&timer, &IntervalTimer::Timer, [&] { ++ticks; });
    // The tick falls due while a handler runs; the handler turns the timer off.
    QThread::msleep(30);
    timer.setEnabled(false);
    QCOMPARE(ticksOnceTimersDueWithin(20, ticks), 0);
}

void ControlsTest::timerRestartedAtALateTickWaitsWholeInterval_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("restart") << int(by_restart);
    QTest::newRow("same interval written again") << int(by_interval);
    QTest::newRow("disabled and enabled again") << int(by_enabling);
}

void ControlsTest::timerRestartedAtALateTickWaitsWholeInterval()
{
    QFETCH(int, how);
    constexpr int interval = 300;
    // Restarted in the same millisecond as the tick before it ran, which is
    // what the test cannot force: a few rounds make that all but certain.
    for (int round = 0; round < 3; ++round) {
        QObject owner;
        QElapsedTimer since;
        since.start();
        IntervalTimer timer("T", interval, true, &owner);
        int ticks = 0;
        QElapsedTimer sinceRestart;
        qint64 nextTickAfter = -1;
        connect(&timer, &IntervalTimer::Timer, [&] {
            if (++ticks == 2)
                nextTickAfter = sinceRestart.elapsed();
            if (ticks > 1)
                return;
            // Right after a tick that came late, as the search page restarts
            // its second step when it opens just after a busy start-up.
            sinceRestart.start();
            if (how == by_restart) {
                timer.restart();
            } else if (how == by_interval) {
                timer.setInterval(interval);
            } else {
                timer.setEnabled(false);
                timer.setEnabled(true);
            }
        });
        // The thread is busy well past the first tick, but not a whole
        // interval past it: the Qt timer keeps its own schedule for the next.
        while (since.elapsed() < interval + interval * 2 / 3)
            QThread::msleep(quint64(interval + interval * 2 / 3 - since.elapsed()));
        QTRY_VERIFY_WITH_TIMEOUT(nextTickAfter >= 0, 30000);
        // A tick never comes before its interval is over (the timer counts
        // whole milliseconds); a busy machine can only make it later.
        QVERIFY2(nextTickAfter >= interval - 1, qPrintable(QString("ticked %1 ms after").arg(nextTickAfter)));
    }
}

// Cells written in a burst are repainted together, each in its own column,
// and the write raises no signal of the list's model.
void ControlsTest::listRepaintsTheCellsWritten()
{
    ReportList list;
    for (const char* caption : {"Parameter", "Value", "Parameter", "Value"})
        list.addColumn(caption, 80);
    for (int row = 1; row <= 6; ++row)
        list.addItem(QStringLiteral("name %1").arg(row));
    list.resize(400, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    int modelSignals = 0;
    connect(list.model(), &QAbstractItemModel::dataChanged, [&] { ++modelSignals; });
    PaintRecorder recorder;
    list.viewport()->installEventFilter(&recorder);
    QCoreApplication::processEvents();
    recorder.painted = QRegion();

    for (int row = 2; row <= 4; ++row)
        QVERIFY(list.setText(row, 1, QStringLiteral("value %1").arg(row)));
    QVERIFY(list.setText(5, 3, QStringLiteral("other")));
    QCOMPARE(list.text(3, 1), QStringLiteral("value 3"));
    // What the view shows is what was written.
    QCOMPARE(list.model()->index(2, 1).data(), QVariant(QStringLiteral("value 3")));
    QCOMPARE(list.model()->index(4, 0).data(), QVariant(QStringLiteral("name 5")));
    QVERIFY(!list.model()->index(0, 1).data().isValid());
    const auto cell = [&](int row, int column) {
        return list.visualItemRect(list.topLevelItem(row - 1)) &
               QRect(list.columnViewportPosition(column), 0, list.columnWidth(column), list.viewport()->height());
    };
    QTRY_VERIFY(recorder.painted.contains(cell(5, 3)));
    for (int row = 2; row <= 4; ++row)
        QVERIFY(recorder.painted.contains(cell(row, 1)));
    QCOMPARE(modelSignals, 0);

    // The cells repainted column by column leave on screen what a repaint of
    // the whole list shows.
    const QImage shown = list.screen()->grabWindow(list.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), whole.size());
    QVERIFY(shown == whole);
}

namespace {
// Texts for list cells: numbers as the lists write them (every character of
// them, signs, exponents, a lone digit), other texts, and an empty cell.
const QStringList kCellTexts = {"230.0001",      "-0.5",           "1.234567e+07", "0",
                                "-3.402823e+38", "1.5E-20",        "+12.5",        "9999999999",
                                "-0.000124",     "100000000000000", "7",           "",
                                "12 V",          "kWh",            "NaN",          "A much longer parameter name",
                                "-",             "1e+300",         "3.3333333333333333333333333333333333333333333"};

QImage picture(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Empty when the pictures are the same; else where they first differ.
QString difference(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return QStringLiteral("sizes differ");
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x)
            if (one.pixel(x, y) != other.pixel(x, y))
                return QStringLiteral("pixel (%1, %2) differs").arg(x).arg(y);
    return {};
}

// The width a one-line layout of `text` takes, as a cell lays it out.
qreal naturalWidth(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    return line.naturalTextWidth();
}

// A list drawn by its own delegate, and the same list drawn by the style's.
struct ListPair {
    ReportList list;
    ReportList styled;
    ListPair() { styled.setItemDelegate(new QStyledItemDelegate(&styled)); }
    template <typename Change>
    void change(Change change)
    {
        change(list);
        change(styled);
    }
    QString difference() { return ::difference(picture(list), picture(styled)); }
};
}  // namespace

// How a list is made to look besides its font.
enum class ListLook {
    Plain,
    OtherTextColour,
    AlternatingRows,
    RowWithBackground,  // one row of its own background colour
    MarkedBase,         // a line down the background, under some of the numbers
    PatternedBase,      // no cell on a background of one colour
};

void ControlsTest::listCellsLookAsTheStyleDrawsThem_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<ListLook>("look");
    const QFont standard = QApplication::font();
    QFont larger = standard;
    larger.setBold(true);
    larger.setPointSize(standard.pointSize() + 5);
    QFont smaller = standard;
    smaller.setItalic(true);
    smaller.setPointSize(standard.pointSize() - 2);
    // It kerns "E-".
    const QFont serif(QStringLiteral("DejaVu Serif"), 10);
    // Its "4" reaches past its advance (a line ending in it is wider, and it
    // shares pixels with the glyph after it), and it kerns "e-".
    const QFont overhanging(QStringLiteral("C059"), 11);
    QTest::newRow("standard") << standard << ListLook::Plain;
    QTest::newRow("bold, larger") << larger << ListLook::Plain;
    QTest::newRow("italic, smaller") << smaller << ListLook::Plain;
    QTest::newRow("serif") << serif << ListLook::Plain;
    QTest::newRow("overhanging 4") << overhanging << ListLook::Plain;
    QTest::newRow("other text colour") << standard << ListLook::OtherTextColour;
    QTest::newRow("alternating rows") << standard << ListLook::AlternatingRows;
    QTest::newRow("overhanging 4, alternating rows") << overhanging << ListLook::AlternatingRows;
    QTest::newRow("a row with its own background") << standard << ListLook::RowWithBackground;
    QTest::newRow("a line down the background") << standard << ListLook::MarkedBase;
    QTest::newRow("patterned background") << standard << ListLook::PatternedBase;
}

// A list draws its cells as the style's own item delegate draws them, to the
// pixel: numbers, other texts, empty cells, a selected row, cells aligned
// right, texts that just fit and texts a pixel too wide, in several fonts and
// colours, over backgrounds of one colour or of several, after the font or
// the colours changed, and shown, repainted a few cells at a time.
void ControlsTest::listCellsLookAsTheStyleDrawsThem()
{
    QFETCH(QFont, font);
    QFETCH(ListLook, look);
    const auto setTextColour = [](ReportList& list, const QColor& colour) {
        QPalette palette = list.palette();
        palette.setColor(QPalette::Text, colour);
        list.setPalette(palette);
    };
    ListPair lists;
    lists.change([&](ReportList& list) {
        list.setFont(font);
        if (look == ListLook::OtherTextColour)
            setTextColour(list, QColor(150, 30, 60));
        if (look == ListLook::AlternatingRows) {
            QPalette palette = list.palette();
            palette.setColor(QPalette::AlternateBase, QColor(225, 235, 250));
            list.setPalette(palette);
            list.setAlternatingRowColors(true);
        }
        if (look == ListLook::MarkedBase) {
            QPalette palette = list.palette();
            QImage line(400, 1, QImage::Format_RGB32);
            line.fill(palette.color(QPalette::Base));
            line.setPixelColor(130, 0, QColor(235, 235, 235));
            palette.setBrush(QPalette::Base, QBrush(line));
            list.setPalette(palette);
        }
        if (look == ListLook::PatternedBase) {
            QPalette palette = list.palette();
            palette.setBrush(QPalette::Base, QBrush(QColor(200, 220, 255), Qt::Dense4Pattern));
            list.setPalette(palette);
        }
        for (const char* caption : {"Parameter", "Value", "Unit"})
            list.addColumn(caption, 110);
        for (int row = 1; row <= kCellTexts.size(); ++row) {
            list.addItem(kCellTexts[(row + 5) % kCellTexts.size()]);
            list.setText(row, 1, kCellTexts[row - 1]);
            if (row % 3 != 0)
                list.setText(row, 2, row % 3 == 1 ? QStringLiteral("kWh") : QStringLiteral("-1"));
        }
        list.addItem(QStringLiteral("never written"));
        for (int row = 2; row <= 6; row += 4)
            list.topLevelItem(row - 1)->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        if (look == ListLook::RowWithBackground)
            for (int column = 0; column < 3; ++column)
                list.topLevelItem(4)->setBackground(column, QColor(250, 230, 200));
        list.resize(400, 600);
    });
    QCOMPARE(lists.difference(), QString());
    lists.change([](ReportList& list) { list.selectRow(3); });
    QCOMPARE(lists.difference(), QString());
    // Other colours on the same lists, then the first again.
    const QPalette firstColours = lists.list.palette();
    lists.change([&](ReportList& list) {
        setTextColour(list, QColor(20, 110, 40));
        list.setAlternatingRowColors(!list.alternatingRowColors());
    });
    QCOMPARE(lists.difference(), QString());
    lists.change([&](ReportList& list) {
        list.setPalette(firstColours);
        list.setAlternatingRowColors(!list.alternatingRowColors());
    });
    QCOMPARE(lists.difference(), QString());
    // Another font on the same lists, then the first again.
    lists.change([&](ReportList& list) {
        QFont other = font;
        other.setPointSize(font.pointSize() + 1);
        list.setFont(other);
    });
    QCOMPARE(lists.difference(), QString());
    lists.change([&](ReportList& list) { list.setFont(font); });
    QCOMPARE(lists.difference(), QString());

    // Each text in a column it just fits, and in one a pixel narrower.
    const int margins = 2 * (lists.list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &lists.list) + 1);
    for (int narrower : {0, 1}) {
        ListPair fitted;
        int total = 0;
        fitted.change([&](ReportList& list) {
            list.setFont(font);
            list.addItem(QString());
            total = 0;
            for (int column = 0; column < kCellTexts.size(); ++column) {
                const int width = int(std::ceil(naturalWidth(kCellTexts[column], font))) + margins - narrower;
                list.addColumn(QString(), width);
                list.setText(1, column, kCellTexts[column]);
                total += width;
            }
            list.resize(total + 40, 80);
        });
        QVERIFY2(fitted.difference().isEmpty(), qPrintable(fitted.difference()));
    }

    // Shown, the list repaints the cells written in two columns apart (a
    // region of several rectangles) as a repaint of the whole list draws them.
    ReportList& shown = lists.list;
    shown.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QCoreApplication::processEvents();
    PaintRecorder recorder;
    shown.viewport()->installEventFilter(&recorder);
    for (int row = 4; row <= 9; ++row)
        shown.setText(row, 0, kCellTexts[(row + 2) % kCellTexts.size()]);
    for (int row = 7; row <= 14; ++row)
        shown.setText(row, 2, kCellTexts[(row + 7) % kCellTexts.size()]);
    QTRY_VERIFY(recorder.paints > 0);
    const auto screenOf = [](QWidget& window) {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    QImage onScreen = screenOf(shown);
    QVERIFY2(difference(onScreen, picture(shown)).isEmpty(), qPrintable(difference(onScreen, picture(shown))));

    // A repaint of the left part of a cell written, through the middle of
    // its glyph, changes that part only (it comes before the list's own
    // repaint of the cell, which needs events).
    QVERIFY(shown.text(15, 2).isEmpty());
    shown.setText(15, 2, QStringLiteral("7"));
    const QRect cell = shown.visualItemRect(shown.topLevelItem(14)) &
                       QRect(shown.columnViewportPosition(2), 0, shown.columnWidth(2), shown.viewport()->height());
    const QRect leftPart(cell.topLeft(), QSize(margins / 2 + QFontMetrics(font).horizontalAdvance(u'7') / 2, cell.height()));
    const QImage before = screenOf(shown);
    shown.viewport()->repaint(leftPart);
    onScreen = screenOf(shown);
    QVERIFY(onScreen != before);
    QImage expected = before;
    {
        const QRect repainted = leftPart.translated(shown.viewport()->mapTo(&shown, QPoint(0, 0)));
        QPainter painter(&expected);
        painter.drawImage(repainted, picture(shown), repainted);
    }
    QVERIFY2(difference(onScreen, expected).isEmpty(), qPrintable(difference(onScreen, expected)));
}

namespace {
// A widget filled with a brush.
struct Filled final : QWidget {
    QBrush brush;
    explicit Filled(const QBrush& fill) : brush(fill) { setMinimumSize(30, 25); }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), brush); }
};

// The first texts of kCellTexts, all numbers.
constexpr int kNumberTexts = 11;

// A list in a window, away from its top left, among other widgets.
struct ListWindow {
    QWidget window;
    ReportList* list = new ReportList;
    ListWindow(bool styled, bool framed, const QBrush& around)
    {
        if (styled)
            list->setItemDelegate(new QStyledItemDelegate(list));
        auto* rows = new QVBoxLayout(&window);
        auto* middle = new QHBoxLayout;
        if (!framed) {
            list->setFrameShape(QFrame::NoFrame);
            rows->setSpacing(0);
            middle->setSpacing(0);
        }
        rows->addWidget(new Filled(around));
        middle->addWidget(new Filled(around));
        middle->addWidget(list, 3);
        middle->addWidget(new Filled(around));
        rows->addLayout(middle, 3);
        rows->addWidget(new Filled(around));
        list->setFocusPolicy(Qt::NoFocus);  // no focus frame in the window shown last
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (const char* caption : {"Parameter", "Value", "Unit"})
            list->addColumn(caption, 110);
        for (int row = 1; row <= 30; ++row) {
            list->addItem(kCellTexts[row % kNumberTexts]);
            list->setText(row, 1, kCellTexts[(row + 3) % kNumberTexts]);
            list->setText(row, 2, kCellTexts[(row + 7) % kNumberTexts]);
        }
        window.resize(360, 300);
    }
};
}  // namespace

void ControlsTest::listInAWindowPaintsOnlyItsCells_data()
{
    QTest::addColumn<QPoint>("scrolled");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<QBrush>("around");
    const QBrush hatched(QColor(40, 120, 200), Qt::DiagCrossPattern);
    // Without a frame, the list's cells touch widgets of its own background.
    const QBrush plain = QApplication::palette().base();
    QTest::newRow("not scrolled") << QPoint(0, 0) << true << hatched;
    QTest::newRow("part of a row and of a column scrolled") << QPoint(37, 7) << true << hatched;
    QTest::newRow("scrolled to the end") << QPoint(10000, 10000) << true << hatched;
    QTest::newRow("unframed, among plain widgets") << QPoint(20, 7) << false << plain;
    QTest::newRow("unframed, among plain widgets, scrolled to the end") << QPoint(10000, 10000) << false << plain;
}

// A list placed inside a window, scrolled so that cells reach under its
// header, its frame and its scroll bars, paints its cells as the style
// draws them, and nothing outside its own area: the widgets around it keep
// their pixels when cells are written and repainted, a region of several
// rectangles at a time too.
void ControlsTest::listInAWindowPaintsOnlyItsCells()
{
    QFETCH(QPoint, scrolled);
    QFETCH(bool, framed);
    QFETCH(QBrush, around);
    ListWindow ours(false, framed, around), styled(true, framed, around);
    for (ListWindow* each : {&ours, &styled}) {
        each->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&each->window));
        each->list->horizontalScrollBar()->setValue(scrolled.x());
        each->list->verticalScrollBar()->setValue(scrolled.y());
    }
    const auto screenOf = [](QWidget& window) {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    const auto sameOnScreen = [&] {
        QCoreApplication::processEvents();
        return difference(screenOf(ours.window), screenOf(styled.window));
    };
    QCOMPARE(sameOnScreen(), QString());

    // Cells written in both lists, once both have repainted every cell in
    // view whose text changed: a paint still due from before does not count.
    const auto written = [&](const auto& write) {
        PaintRecorder oursPainted, styledPainted;
        ours.list->viewport()->installEventFilter(&oursPainted);
        styled.list->viewport()->installEventFilter(&styledPainted);
        const auto changedInView = [&](ReportList& list) {
            QStringList before;
            for (int row = 1; row <= list.itemCount(); ++row)
                for (int column = 0; column < list.columnCount(); ++column)
                    before << list.text(row, column);
            write(list);
            QRegion due;
            for (int row = 1, at = 0; row <= list.itemCount(); ++row)
                for (int column = 0; column < list.columnCount(); ++column, ++at)
                    if (list.text(row, column) != before[at])
                        due += list.visualRect(list.model()->index(row - 1, column)) & list.viewport()->rect();
            return due;
        };
        const QRegion oursDue = changedInView(*ours.list);
        const QRegion styledDue = changedInView(*styled.list);
        return !oursDue.isEmpty() && QTest::qWaitFor([&] {
            return oursDue.subtracted(oursPainted.painted).isEmpty() &&
                   styledDue.subtracted(styledPainted.painted).isEmpty();
        });
    };
    QVERIFY(written([](ReportList& list) {
        for (int row = 1; row <= 30; ++row)
            for (int column = 0; column < 3; ++column)
                list.setText(row, column, kCellTexts[(row * 3 + column) % kNumberTexts]);
    }));
    QCOMPARE(sameOnScreen(), QString());

    // A repaint of a region of several rectangles: across the list's edges,
    // and two across each of two cells, a number and a text (each rectangle
    // draws its part of a cell, not the cell twice over).
    const QRect inside = ours.list->viewport()->rect();
    const QModelIndex middle = ours.list->indexAt(inside.center());
    QVERIFY(written([&](ReportList& list) {
        list.setText(middle.row() + 1, middle.column(), QStringLiteral("-0.5"));
        list.setText(middle.row() + 2, middle.column(), QStringLiteral("kWh"));
    }));
    QCOMPARE(sameOnScreen(), QString());
    const QRect cell = ours.list->visualRect(middle);
    QRegion region;
    region += QRect(inside.left() - 20, inside.top() - 20, 60, 50);
    region += QRect(inside.right() - 40, inside.top() + 30, 80, 40);
    region += QRect(inside.left() + 20, inside.bottom() - 20, 50, 60);
    const int half = cell.height() / 2;
    region += QRect(cell.left(), cell.top(), cell.width(), half);
    region += QRect(cell.left() + 1, cell.top() + half, cell.width(), cell.height());
    region += QRect(cell.left(), cell.top() + cell.height() + half, cell.width(), cell.height() - half);
    for (ListWindow* each : {&ours, &styled})
        each->list->viewport()->repaint(region);
    QCOMPARE(sameOnScreen(), QString());
}

// A cell written again and again reads as the last text written, longer or
// shorter; a text taken out of it before (by a reader, by the view), and the
// text it was written from, keep what they held.
void ControlsTest::listCellWrittenOverLeavesCopiesAlone()
{
    ReportList list;
    list.addColumn(QStringLiteral("Parameter"), 80);
    list.addColumn(QStringLiteral("Value"), 80);
    list.addItem(QStringLiteral("Volts1"));
    const auto value = [&] { return list.model()->index(0, 1).data(); };
    QString source = QStringLiteral("229.2057");
    source.detach();
    QVERIFY(list.setText(1, 1, source));
    // Every other text is written with copies of the cell's text held.
    QList<QString> taken;
    QList<QVariant> shown;
    const QStringList texts = {"229.2061", "229.2063", "-1.5e+20", "1.6e+20", "0", "12.5", "", "49.98", "49.99",
                               "12345678", "7"};
    for (int i = 0; i < texts.size(); ++i) {
        if (i % 2 == 0) {
            taken.append(list.text(1, 1));
            shown.append(value());
        }
        QVERIFY(list.setText(1, 1, QString(texts[i].constData(), texts[i].size())));  // a string of its own
        QCOMPARE(list.text(1, 1), texts[i]);
        QCOMPARE(value(), QVariant(texts[i]));
    }
    QCOMPARE(source, QStringLiteral("229.2057"));
    for (int i = 0; i < texts.size(); i += 2) {
        const QString held = i == 0 ? QStringLiteral("229.2057") : texts[i - 1];
        QCOMPARE(taken[i / 2], held);
        QCOMPARE(shown[i / 2], QVariant(held));
    }
}

// A cell read in place reads as the copy text() gives: cells written, never
// written, past the end, and the cells of a row the list did not make.
void ControlsTest::listCellReadInPlaceReadsAsItsCopy()
{
    ReportList list;
    list.addColumn(QStringLiteral("Parameter"), 80);
    list.addColumn(QStringLiteral("Value"), 80);
    list.addColumn(QStringLiteral("Unit"), 80);
    list.addItem(QStringLiteral("Volts1"));
    list.addItem(QString());
    QVERIFY(list.setText(1, 1, QStringLiteral("229.2")));
    auto* foreign = new QTreeWidgetItem(QStringList{QStringLiteral("Amps1"), QStringLiteral("1.5")});
    list.addTopLevelItem(foreign);
    for (int row = 0; row <= 4; ++row)
        for (int column = -1; column <= 3; ++column) {
            const QString copy = list.text(row, column);
            const QString& inPlace = list.textInPlace(row, column);
            QCOMPARE(inPlace, copy);
            QCOMPARE(inPlace.isNull(), copy.isNull());
        }
    QCOMPARE(list.textInPlace(3, 0), QStringLiteral("Amps1"));
    QVERIFY(list.setText(1, 1, QStringLiteral("229.3")));
    QCOMPARE(list.textInPlace(1, 1), QStringLiteral("229.3"));
}

// A list shown with rows and columns, then destroyed: its base view deletes
// the model last, and the model's signals on the way out (its rows gone)
// reach nothing of the list (which a build with the undefined behaviour
// sanitizer would report and halt on).
void ControlsTest::listGoesWithItsRows()
{
    auto* list = new ReportList;
    for (const char* caption : {"Parameter", "Value"})
        list->addColumn(caption, 80);
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(list->addItem(QStringLiteral("name %1").arg(row)), row);
    QVERIFY(list->setText(2, 1, QStringLiteral("1.5")));
    list->show();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    const QPointer<QAbstractItemModel> rows = list->model();
    int rowsGone = 0;
    connect(rows, &QAbstractItemModel::rowsRemoved, [&] { ++rowsGone; });
    connect(rows, &QAbstractItemModel::modelReset, [&] { ++rowsGone; });
    delete list;
    QVERIFY(rows.isNull());
    QVERIFY(rowsGone > 0);
}

// Changes that come within the pacing interval after a repaint are held back
// and shown together, in one repaint, once the interval is up.
void ControlsTest::pacedWindowShowsChangesTogether()
{
    QWidget window;
    auto* label = new QLabel(QStringLiteral("first"), &window);
    label->resize(200, 30);
    pace_repaints(&window, 3600 * 1000);
    window.resize(240, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* held = window.findChild<QTimer*>(QStringLiteral("repaintPacingTimer"));
    QVERIFY(held);
    PaintRecorder recorder;
    label->installEventFilter(&recorder);

    // A repaint now (at once, or when the held one is let go).
    label->setText(QStringLiteral("second"));
    QTRY_VERIFY(recorder.paints > 0 || held->isActive());
    if (held->isActive())
        held->start(0);
    QTRY_VERIFY(recorder.paints > 0);

    recorder.paints = 0;
    label->setText(QStringLiteral("third"));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    QVERIFY(posted_events_handled());  // the window's update request among them
    QCOMPARE(recorder.paints, 0);
    QVERIFY(held->isActive());

    held->start(0);  // the interval is up
    QTRY_COMPARE(recorder.paints, 1);
    QVERIFY(posted_events_handled());
    QCOMPARE(recorder.paints, 1);
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(shown == window.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

QTEST_MAIN(ControlsTest)
#include "test_controls.moc"
