/*
 * Checks how the main window starts up. After Form_Load, only the meter-selection dialog Form7 is
 * shown, with the window's defaults, colours and timers already set. Choosing an entry in Form7's
 * drop-down and pressing OK stores a code in meter_connected, shows the window maximised and opens
 * pages 4 and 5 for the later entries only. Closing the dialog without a choice calls the window's
 * end_program hook once and writes nothing under HOME. In the meter_choice_first start-up mode,
 * the dialog is up before SSTab1 exists; the rest is built later from the event loop, and a choice
 * made earlier must still leave exactly one tab control.
 */
#include <QPushButton>
#include <QtTest>

#include "meter_link/dialogs.h"
#include "excel_log/log_book.h"
#include "meter_link/main_window.h"
#include "platform/interval_timer.h"
#include "platform/tab_control.h"
#include "setup/parameter_4x_page.h"

// Each slot builds its own MainWindow, so no state carries from one test to the next.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheSelectionDialogShowsAtStart();
    void loadDefaults();
    void designColours();
    void meterChoice_data();
    void meterChoice();
    void okWithoutChoiceKeepsTheDialog();
    void closingTheDialogEndsTheProgram_data();
    void closingTheDialogEndsTheProgram();
    void firstPageChangeShowsTheModelLabel();
    void meterChoiceShowsBeforeTheRestIsBuilt();
    void choiceBeforeTheRestIsBuilt();
};

void StartupTest::onlyTheSelectionDialogShowsAtStart()
{
    MainWindow window;
    window.Form_Load();
    QVERIFY(!window.isVisible());
    QVERIFY(window.Form7->isVisible());
    QCOMPARE(window.Form7->windowTitle(), QString("Select meter"));
    // The shown text is a prompt while the list holds nine entries, so a fresh dialog has no meter
    // picked.
    QCOMPARE(window.Form7->Combo22->count(), 9);
    QCOMPARE(window.Form7->Combo22->shownText(), QString("Select The Connected Meter"));
    QCOMPARE(window.Form7->Combo22->itemText(7), QString("PRODUCT NOT APPLICABLE"));
}

void StartupTest::loadDefaults()
{
    MainWindow window;
    window.Form_Load();
    QCOMPARE(window.windowTitle(), QString("ORVEL TARVEX Ver-10.01Z"));
    QCOMPARE(window.SSTab1->currentPage(), 0);
    QCOMPARE(window.txtPort->text(), QString("502"));
    QVERIFY(window.txtHost->text().isEmpty());
    QCOMPARE(window.txtmtr->text(), QString(" "));
    QVERIFY(!window.cmdConnect->isEnabled());
    QVERIFY(!window.SEND->isEnabled());
    QVERIFY(!window.Combo1->isEnabled());
    QCOMPARE(window.transaction->text(), QString("Enter IpAddress Before Connect"));
    QVERIFY(window.normal_data->value());
    QVERIFY(window.read_select->value());
    // All four first-time flags must be set together after the Load; the check fails if any one is
    // cleared.
    QVERIFY(window.lists_pending && window.log_book().create_log_pending() && window.parameter_4x().read_4x_requested() && window.holding_request);
    // The literals are typed (double, int, int16_t, uint8_t) because QCOMPARE needs both sides to
    // have the same type.
    QCOMPARE(window.log_book().excel_row(), 1.0);
    QCOMPARE(window.log_book().sheet_index(), 1);
    QCOMPARE(window.log_book().query_count(), int16_t(1));
    QCOMPARE(window.meter_connected, uint8_t(0));
    QVERIFY(!window.excel_address->isHidden());
    QVERIFY(window.ipaddress_check_for_3x->isHidden());
    QCOMPARE(window.ListView2->headerItem()->text(0), QString("Ipaddress"));
    QCOMPARE(window.ListView2->headerItem()->text(2), QString("Mac Address"));
    // Only Timer8 runs after start-up.
    for (const char* name : {"Timer1", "Timer2", "Timer3", "Timer4", "Timer5", "Timer6"})
        QVERIFY2(!window.findChild<IntervalTimer*>(name)->isEnabled(), name);
    QVERIFY(window.findChild<IntervalTimer*>("Timer8")->isEnabled());
    // The two captions differ in spacing ("Register 20" against "Register19"), and the exact text
    // as designed is pinned.
    QCOMPARE(window.findChild<QWidget*>("Label35")->property("text").toString(), QString("Register 20"));
    QCOMPARE(window.findChild<QWidget*>("Label34")->property("text").toString(), QString("Register19"));
    QVERIFY(window.findChild<DropDown*>("Combo21"));
}

void StartupTest::designColours()
{
    MainWindow window;
    window.Form_Load();
    auto colour = [&](const char* name, QPalette::ColorRole role) {
        // Masking with 0xFFFFFF drops the alpha byte, so an opaque 0xFFE0E0E0 compares as
        // 0xE0E0E0; labels are read by their Window role, boxes by Base.
        return window.findChild<QWidget*>(name)->palette().color(role).rgb() & 0xFFFFFF;
    };
    QCOMPARE(window.palette().color(QPalette::Window).rgb() & 0xFFFFFF, 0xE0E0E0u);
    QCOMPARE(colour("Label1", QPalette::Window), 0xFF8080u);
    QCOMPARE(colour("txtHost", QPalette::Base), 0xFFFF00u);
    QCOMPARE(colour("Label2", QPalette::Window), 0xFF80FFu);
    QCOMPARE(colour("txtPort", QPalette::Base), 0x80FFFFu);
    QCOMPARE(colour("Label3", QPalette::Window), 0xFFFFFFu);
    // The form's grey is its own: boxes and lists keep their own background.
    for (const char* name : {"txtmtr", "excel_address", "transaction", "ip_address_byte_1", "ListView1", "ListView2"})
        QVERIFY2(colour(name, QPalette::Base) != 0xE0E0E0u, name);
}

void StartupTest::meterChoice_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("harmonicsPages");
    // Position is the index in Combo22, code the expected meter_connected; codes step by 20 except
    // at positions 1 and 5, which step by 40, and pages 4 and 5 open from position 6 on.
    QTest::newRow("KV7300") << 0 << 40 << false;
    QTest::newRow("PQ8800 NX") << 1 << 80 << false;
    QTest::newRow("KV7100") << 2 << 100 << false;
    QTest::newRow("not applicable at 3") << 3 << 120 << false;
    QTest::newRow("KV7300 above 30") << 4 << 140 << false;
    QTest::newRow("PQ8800 NX above 30") << 5 << 180 << false;
    QTest::newRow("KV7150") << 6 << 200 << true;
    QTest::newRow("not applicable at 7") << 7 << 220 << true;
    QTest::newRow("not applicable at 8") << 8 << 240 << true;
}

void StartupTest::meterChoice()
{
    QFETCH(int, position);
    QFETCH(int, code);
    QFETCH(bool, harmonicsPages);
    MainWindow window;
    window.Form_Load();
    window.Form7->Combo22->setListIndex(position);
    // A real mouse click goes through the button's signal path rather than calling Command1_Click
    // directly.
    QTest::mouseClick(window.Form7->Command1, Qt::LeftButton);
    QCOMPARE(int(window.meter_connected), code);
    QVERIFY(window.isVisible());
    QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    QVERIFY(!window.Form7->isVisible());
    QCOMPARE(window.SSTab1->pageAvailable(4), harmonicsPages);
    QCOMPARE(window.SSTab1->pageAvailable(5), harmonicsPages);
    // The choice itself changes neither the page nor the model label.
    QCOMPARE(window.SSTab1->currentPage(), 0);
    // Only a later page change fills the model label; see firstPageChangeShowsTheModelLabel.
    QCOMPARE(window.txtmtr->text(), QString(" "));
}

void StartupTest::okWithoutChoiceKeepsTheDialog()
{
    MainWindow window;
    window.Form_Load();
    // With no index chosen, OK leaves the dialog up and meter_connected at 0.
    window.Form7->Command1_Click();
    QVERIFY(window.Form7->isVisible());
    QVERIFY(!window.isVisible());
    QCOMPARE(window.meter_connected, uint8_t(0));
    QVERIFY(!window.SSTab1->pageAvailable(4));
    QVERIFY(!window.SSTab1->pageAvailable(5));
}

void StartupTest::closingTheDialogEndsTheProgram_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("close box") << false;
    QTest::newRow("Escape key") << true;
}

// Started as the program starts; the dialog closed without a choice ends the
// program, and nothing was written on the way.
void StartupTest::closingTheDialogEndsTheProgram()
{
    QFETCH(bool, byEscape);
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points at an empty temporary folder so the final listing can prove that nothing was
    // written; Hidden in that listing also counts dotfiles.
    qputenv("HOME", home.path().toUtf8());
    {
        // The scope destroys the window before HOME is restored and checked, so anything written
        // on destruction is counted too.
        MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
        int ended = 0;
        // Replacing end_program lets a close be counted instead of ending the test process.
        window.end_program = [&] { ++ended; };
        // QTRY_VERIFY spins the event loop until the deferred build has created SSTab1, so the
        // close reaches a whole window.
        QTRY_VERIFY(window.SSTab1);
        if (byEscape)
            QTest::keyClick(window.Form7, Qt::Key_Escape);
        else
            window.Form7->close();
        QCOMPARE(ended, 1);
        QVERIFY(!window.Form7->isVisible());
        QVERIFY(!window.isVisible());
    }
    qputenv("HOME", savedHome);
    QVERIFY(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    // The OK path, with index 2 chosen, hides the dialog without calling end_program.
    MainWindow chosen;
    bool chosenEnded = false;
    chosen.end_program = [&] { chosenEnded = true; };
    chosen.Form_Load();
    chosen.Form7->Combo22->setListIndex(2);
    chosen.Form7->Command1_Click();
    QVERIFY(!chosenEnded);
}

void StartupTest::firstPageChangeShowsTheModelLabel()
{
    MainWindow window;
    window.Form_Load();
    window.Form7->Combo22->setListIndex(7);
    window.Form7->Command1_Click();
    // The first page change fills txtmtr; position 7 gives "PRODUCT NA".
    window.SSTab1->setCurrentPage(3);
    QCOMPARE(window.txtmtr->text(), QString("PRODUCT NA"));
}

// The program's start: the meter choice is up at once; the rest of the window
// is built, and the Load event run, once the choice has been painted.
void StartupTest::meterChoiceShowsBeforeTheRestIsBuilt()
{
    MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
    QVERIFY(window.Form7->isVisible());
    // Right after construction SSTab1 is null: only the dialog exists until events run.
    QVERIFY(!window.SSTab1);
    QTRY_VERIFY(window.SSTab1);
    QVERIFY(!window.isVisible());
    QVERIFY(window.Form7->isVisible());
    // Once the deferred build has run, the Load defaults match those checked in loadDefaults.
    QCOMPARE(window.txtmtr->text(), QString(" "));
    QVERIFY(!window.cmdConnect->isEnabled());
    QCOMPARE(window.transaction->text(), QString("Enter IpAddress Before Connect"));
    QVERIFY(window.findChild<IntervalTimer*>("Timer8")->isEnabled());
}

// A meter chosen before the choice was painted finds the window whole, built
// once.
void StartupTest::choiceBeforeTheRestIsBuilt()
{
    MainWindow window(nullptr, MainWindow::start_up::meter_choice_first);
    // The choice comes before any event is processed, so Command1_Click must find or build the
    // rest itself.
    window.Form7->Combo22->setListIndex(8);
    window.Form7->Command1_Click();
    QCOMPARE(int(window.meter_connected), 240);
    QVERIFY(window.isVisible());
    QVERIFY(!window.Form7->isVisible());
    QVERIFY(window.SSTab1->pageAvailable(4));
    QCOMPARE(window.txtmtr->text(), QString(" "));
    // Letting the pending build run afterwards must not build a second tab control or reset the
    // chosen code.
    QCoreApplication::processEvents();
    QCOMPARE(window.findChildren<TabControl*>().size(), 1);
    QCOMPARE(int(window.meter_connected), 240);
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the slots in the order they
// are declared.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
