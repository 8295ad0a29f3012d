// The user-assignable page on its own, built from its controls and a few
// stand-in calls, with no window: the rows it takes go out as one packed
// write, and only the echo of that write resets the page.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "platform/controls.h"
#include "platform/interval_timer.h"
#include "platform/message_box.h"
#include "setup/user_assignable_page.h"
#include "support/hex_bytes.h"

namespace {

// The page's controls and the calls it makes, recorded.
struct PageBench {
    // Every control below is created with this frame as parent, so the frame's destruction frees
    // them. The page is declared last and so is destroyed first, while the controls and the
    // recorded state its calls capture still exist.
    QGroupBox frame;
    // Index k holds row k + 1 of the page's twenty rows, and the three arrays stay parallel.
    std::array<CheckBox*, 20> checks{};
    std::array<DropDown*, 20> combos{};
    std::array<QLabel*, 20> captions{};
    TextBox host{&frame};
    QPushButton write{&frame};
    IntervalTimer watchdog{"Timer4", 1300, false, &frame};
    // Set by send_write and read back by write_awaited, so the page sees its write as awaited
    // until the test clears it.
    bool awaited = false;
    uint8_t meter_code = 40;
    uint8_t combo_value = 0;
    uint8_t ipaddress_check = 0;
    // Each frame the page hands to send_write, in call order; a press that sends nothing leaves it
    // unchanged.
    QList<QByteArray> frames;
    int exceptions = 0;
    // Texts of the message boxes the page shows, captured by the handler installed in the
    // constructor.
    QStringList boxes;
    std::unique_ptr<UserAssignablePage> page;

    PageBench()
    {
        // Each drop-down gets the ten entries "0" to "9" and starts disabled.
        for (std::size_t k = 0; k < 20; ++k) {
            checks[k] = new CheckBox(QString("Check%1").arg(k + 1), &frame);
            combos[k] = new DropDown(&frame);
            captions[k] = new QLabel(QString("Register %1").arg(k + 1), &frame);
            for (int entry = 0; entry < 10; ++entry)
                combos[k]->addEntry(QString::number(entry));
            combos[k]->setEnabled(false);
        }
        host.setText("127.0.0.1");
        // register_address_of maps a list index to 0x100 + 2 × index, so the choices 1 and 4 of
        // rows 3 and 7 become 0x102 and 0x108, the last four bytes of the expected frame.
        // send_write records the frame, marks it awaited and returns true.
        page = std::make_unique<UserAssignablePage>(UserAssignablePage::Wiring{
            .Frame3 = frame,
            .Check = checks,
            .Combo = combos,
            .register_caption = captions,
            .txtHost = host,
            .write = write,
            .Timer4 = watchdog,
            .meter_connected = meter_code,
            .combo_value = combo_value,
            .ipaddress_check = ipaddress_check,
            .ipaddress_value_check = [] { return true; },
            .register_address_of = [](int index) { return 0x100 + 2 * index; },
            .send_write = [this](QByteArray frame) { frames << frame; return awaited = true; },
            .write_awaited = [this] { return awaited; },
            .keep_write_awaited = [] {},
            .show_exception_response = [this] { ++exceptions; },
            .abandon_setup_replies = [this] { page->abandon_replies(); },
            .read_assignment_block = []() -> uint16_t { return 0; },
            .request_in_flight = [](uint16_t) { return false; },
            .give_up = [](uint16_t) {},
            .end_assignment_read = [] {},
        });
        // take() only sets the check's value. This connection passes the click to Check_Click with
        // the 1-based row, and without it the page would count no rows.
        for (std::size_t k = 0; k < 20; ++k)
            QObject::connect(checks[k], &CheckBox::Click, &frame, [this, k] { page->Check_Click(int(k) + 1); });
        // Boxes are recorded instead of shown. The destructor installs an empty handler so that no
        // later box reaches this bench after it is gone.
        message_box::install([this](const QString& text, const QString&) { boxes << text; });
    }
    ~PageBench() { message_box::install({}); }

    // Checks the row before choosing, so each taken row already has its choice when the next is
    // checked, and the page's rule against a new row beside an open unchosen one never refuses a
    // take.
    void take(int row, int index)
    {
        checks[std::size_t(row - 1)]->setValue(true);
        combos[std::size_t(row - 1)]->setListIndex(index);
    }
};
}  // namespace

class UserAssignableAloneTest : public QObject {
    Q_OBJECT
private slots:
    void takenRowsGoOutPackedAndTheEchoResetsThePage_data();
    void takenRowsGoOutPackedAndTheEchoResetsThePage();
};

void UserAssignableAloneTest::takenRowsGoOutPackedAndTheEchoResetsThePage_data()
{
    // confirmed tells whether the answer resets the page; exceptions tells how many exception
    // responses it should report.
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("exceptions");
    QTest::newRow("echo of the write") << hex_bytes("00 01 00 00 00 06 01 10 02 02 00 02") << true << 0;
    QTest::newRow("exception") << hex_bytes("00 01 00 00 00 03 01 90 02") << false << 1;
}

void UserAssignableAloneTest::takenRowsGoOutPackedAndTheEchoResetsThePage()
{
    QFETCH(QByteArray, echo);
    QFETCH(bool, confirmed);
    QFETCH(int, exceptions);
    PageBench bench;
    // Two rows at two bytes each make the count 4.
    bench.take(3, 1);
    bench.take(7, 4);
    QCOMPARE(bench.page->assigned_byte_count(), uint8_t(4));

    bench.page->write_Click();
    // Rows 3 and 7 packed into user registers 3 and 4 (512 + 2).
    QCOMPARE(bench.frames, QList<QByteArray>{hex_bytes("00 00 00 00 00 0B 01 10 02 02 00 02 04 01 02 01 08")});
    QVERIFY(bench.watchdog.isEnabled());
    // One write at a time: WRITE is greyed, and a press sends nothing.
    QVERIFY(!bench.write.isEnabled());
    bench.page->write_Click();
    QCOMPARE(bench.frames.size(), 1);

    bench.awaited = false;  // the link has taken the answer
    // take_reply returns true for an answer it consumed, either the echo or the exception. Only
    // the echo clears rows 3 and 7 and the count; the exception leaves both as taken.
    QCOMPARE(bench.page->take_reply(echo), confirmed || exceptions > 0);
    QVERIFY(bench.write.isEnabled());
    QCOMPARE(bench.exceptions, exceptions);
    QCOMPARE(bench.boxes, confirmed ? QStringList{"Successful transaction"} : QStringList{});
    // checks[2] and checks[6] are rows 3 and 7.
    QCOMPARE(bench.checks[2]->value(), !confirmed);
    QCOMPARE(bench.checks[6]->value(), !confirmed);
    QCOMPARE(bench.page->assigned_byte_count(), uint8_t(confirmed ? 0 : 4));
}

QTEST_MAIN(UserAssignableAloneTest)
#include "test_user_assignable_alone.moc"
