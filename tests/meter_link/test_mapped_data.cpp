// The read-back of the user-assignable assignment and the display of the twenty
// mapped values, against the libmodbus gateway; the options toggled while its
// replies come late.
#include "link_fixture.h"
#include "setup/user_assignable_page.h"
#include "support/simulated_gateway.h"
#include "meter_link/poller.h"

using namespace link_test;

namespace {
constexpr int slot_count = 20;

int mapping_start(int code) { return code >= 200 ? 9500 : 512; }
int mapped_block_start(int code) { return code >= 200 ? 0x0400 : 0x0200; }

// A named entry of the family's choice list by its index.
int offset_of_index(int code, int ua_index)
{
    return catalogue_for(code).choice_list()[std::size_t(ua_index)]->register_offset;
}

// The first value cell of the 3x list that is not as a display of `cycle`
// leaves it with these offsets assigned ("-", the value of the first slot
// naming the cell's entry, nothing past the last named entry); empty when
// every cell is right.
QString wrong_cell(const MainWindow& w, int code, const QList<int>& offsets, int cycle)
{
    const register_catalogue& catalogue = catalogue_for(code);
    const catalogue_entry* lastNamed = catalogue.choice_list().back();
    bool afterLastNamed = false;
    for (const catalogue_entry& entry : catalogue.entries()) {
        QString expected = afterLastNamed ? QString() : QStringLiteral("-");
        if (!entry.is_filler()) {
            const int slot = offsets.indexOf(entry.register_offset);
            if (slot >= 0)
                expected = float_text(value_for(slot, cycle));
        }
        const QString shown = w.ListView1->text(entry.entry_row, entry.entry_column);
        if (shown != expected)
            return QString("register %1 shows \"%2\", not \"%3\"").arg(entry.register_number, shown, expected);
        if (&entry == lastNamed)
            afterLastNamed = true;
    }
    return {};
}
// Page 1 on "Mapped data", its timers driven by the test, and CONNECT pressed.
MainWindow& connect_on_mapped_data(Bench& bench, const SimulatedGateway& gateway)
{
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(gateway.port());
    w.SSTab1->setCurrentPage(1);
    w.mapped_data->setValue(true);
    w.cmdConnect_Click();
    return w;
}
}  // namespace

class MappedDataTest : public QObject {
    Q_OBJECT
private slots:
    void readBack_data();
    void readBack();
    void display_data();
    void display();
    void optionsToggledWhileRepliesAreLate_data();
    void optionsToggledWhileRepliesAreLate();
};

void MappedDataTest::readBack_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("words");     // what the meter holds in its twenty registers
    QTest::addColumn<QList<int>>("selected");  // the list index each drop-down then shows
    QList<int> words;
    QList<int> selected;
    // code 40: indexes 0..16 by their offsets, then an offset above 255 whose
    // low byte is a known offset, a word of 0x8000 and above, and a filler's offset.
    for (int k = 0; k < 17; ++k) {
        words << offset_of_index(40, k * 4);
        selected << k * 4;
    }
    words << (0x0100 | offset_of_index(40, 1)) << 0x8002 << 0xFFFF;
    selected << 0 << 0 << 0;
    QTest::newRow("40, base") << 40 << words << selected;

    words.clear();
    selected.clear();
    for (int k = 0; k < 18; ++k) {
        words << offset_of_index(100, 109 - k * 6);
        selected << 109 - k * 6;
    }
    words << 0x8000 << 0x1234;
    selected << 0 << 0;
    QTest::newRow("100, family 1") << 100 << words << selected;

    words.clear();
    selected.clear();
    for (int k = 0; k < slot_count; ++k) {
        words << offset_of_index(220, 136 - k);
        selected << 136 - k;
    }
    QTest::newRow("220, DR62XX") << 220 << words << selected;
}

void MappedDataTest::readBack()
{
    QFETCH(int, code);
    QFETCH(QList<int>, words);
    QFETCH(QList<int>, selected);
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    for (int k = 0; k < slot_count; ++k)
        gateway.setHoldingRegister(quint16(mapping_start(code) + k), quint16(words[k]));

    Bench bench(code);
    bench.driveTimersByHand();
    MainWindow& w = bench.w();
    bench.pointAt(gateway.port());
    w.SSTab1->setCurrentPage(1);
    w.user_assignable().set_assign_combos_from_mapping(true);
    w.Timer5->fire();
    QVERIFY(w.data_recieve);
    QTRY_VERIFY(!w.data_recieve);
    for (int k = 0; k < slot_count; ++k) {
        QCOMPARE(int(w.poller().mapped_addresses()[std::size_t(k)]), words[k]);
        QCOMPARE(w.Combo[std::size_t(k)]->listIndex(), selected[k]);
    }
    QVERIFY(!w.poller().mapping_request());
    // Without a session the read-back does not start polling.
    QVERIFY(!w.Timer1->isEnabled());
}

void MappedDataTest::display_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("40, base") << 40;
    QTest::newRow("100, family 1") << 100;
    QTest::newRow("140, NewQM") << 140;
    QTest::newRow("200, DR62XX") << 200;
}

void MappedDataTest::display()
{
    QFETCH(int, code);
    const register_catalogue& catalogue = catalogue_for(code);
    const int named = int(catalogue.choice_list().size());
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    // Slots 3 and 7 name the same measurement; slot 19 names no measurement.
    QList<int> offsets;
    for (int k = 0; k < slot_count; ++k)
        offsets << offset_of_index(code, (k * 7 + 3) % named);
    offsets[7] = offsets[3];
    offsets[19] = 0x7FFE;
    for (int k = 0; k < slot_count; ++k)
        gateway.setHoldingRegister(quint16(mapping_start(code) + k), quint16(offsets[k]));

    Bench bench(code);
    MainWindow& w = connect_on_mapped_data(bench, gateway);

    for (int cycle : {1, 2}) {
        for (int k = 0; k < slot_count; ++k)
            gateway.setInputFloat(quint16(mapped_block_start(code) + 2 * k), value_for(k, cycle));
        w.Timer5->fire();  // the assignment read
        QTRY_VERIFY(w.Timer1->isEnabled());
        w.Timer1->fire();  // the mapped-data read
        w.Timer1->setInterval(0);
        QTRY_VERIFY(!w.Timer1->isEnabled());  // the display has run
        QVERIFY(w.Timer5->isEnabled());
        QCOMPARE(w.poller().mapped_value_count(), uint8_t(0));
        const QString wrong = wrong_cell(w, code, offsets, cycle);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
    // The mapped-data reads went to the mapped block.
    int mappedReads = 0;
    for (const SimulatedGateway::Request& request : gateway.requests())
        if (request.function == 4) {
            QCOMPARE(request, (SimulatedGateway::Request{1, 4, quint16(mapped_block_start(code)), 40}));
            ++mappedReads;
        }
    QCOMPARE(mappedReads, 2);
}

void MappedDataTest::optionsToggledWhileRepliesAreLate_data()
{
    QTest::addColumn<bool>("backBeforeReply");  // "Mapped data" again before the assignment read's reply is due
    QTest::newRow("reply comes while normal data is chosen") << false;
    QTest::newRow("mapped data chosen again before the reply") << true;
}

// Every reply comes late, "Normal data" is chosen while the assignment read of
// the mapped cycle is awaited, and "Mapped data" again: each display shows every
// assigned measurement's value of its own read in its own cell.
void MappedDataTest::optionsToggledWhileRepliesAreLate()
{
    QFETCH(bool, backBeforeReply);
    constexpr int code = 200;
    const int named = int(catalogue_for(code).choice_list().size());
    SimulatedGateway gateway;
    QVERIFY(gateway.start());
    QList<int> offsets;
    for (int k = 0; k < slot_count; ++k)
        offsets << offset_of_index(code, (k * 7 + 3) % named);
    for (int k = 0; k < slot_count; ++k)
        gateway.setHoldingRegister(quint16(mapping_start(code) + k), quint16(offsets[k]));
    // A reply leaves only when the test lets the replies held go.
    for (quint8 function : {3, 4})
        gateway.addFault({.function = function, .nth = 0, .delayMs = 600000});

    Bench bench(code);
    MainWindow& w = connect_on_mapped_data(bench, gateway);

    int sent = 0;
    // The request just sent has reached the gateway, whose reply waits.
    const auto held = [&] {
        ++sent;
        return QTest::qWaitFor([&] { return gateway.requestCount() == sent; }, reply_wait_ms);
    };
    const auto assignmentRead = [&] {
        w.Timer5->fire();
        return w.data_recieve && held();
    };
    // The mapped-data read of `cycle`, answered, and the display it leads to.
    const auto mappedCycle = [&](int cycle) {
        for (int k = 0; k < slot_count; ++k)
            gateway.setInputFloat(quint16(mapped_block_start(code) + 2 * k), value_for(k, cycle));
        w.Timer1->fire();
        w.Timer1->setInterval(0);
        if (!w.data_recieve || !held())
            return false;
        gateway.releaseDelayedReplies();
        return QTest::qWaitFor([&] { return !w.Timer1->isEnabled() && w.Timer5->isEnabled(); }, reply_wait_ms);
    };

    QVERIFY(assignmentRead());
    gateway.releaseDelayedReplies();
    QTRY_VERIFY(w.Timer1->isEnabled());
    QVERIFY(mappedCycle(1));
    QString wrong = wrong_cell(w, code, offsets, 1);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    QVERIFY(assignmentRead());
    w.normal_data->setValue(true);
    // Normal data waits for no reply of the mapped cycle it left.
    const bool waitedForNothing = !w.data_recieve;
    if (backBeforeReply)
        w.mapped_data->setValue(true);
    gateway.releaseDelayedReplies();
    QTRY_VERIFY(!w.data_recieve);
    w.mapped_data->setValue(true);
    QVERIFY(w.Timer1->isEnabled());
    for (int cycle : {2, 3}) {
        QVERIFY(mappedCycle(cycle));
        wrong = wrong_cell(w, code, offsets, cycle);
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("display %1: %2").arg(cycle).arg(wrong)));
        QVERIFY(assignmentRead());
        gateway.releaseDelayedReplies();
        QTRY_VERIFY(!w.data_recieve);
    }
    QVERIFY2(waitedForNothing, "\"Normal data\" waited for the reply to the assignment read");
}

QTEST_MAIN(MappedDataTest)
#include "test_mapped_data.moc"
