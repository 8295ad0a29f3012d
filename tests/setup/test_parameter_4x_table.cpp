/*
 * Checks the per-code parameter lists that parameter_4x_table returns, and the two lookups
 * parameter_4x_entry_at and parameter_4x_password_index, against expected layouts. Small helpers
 * turn a list into its register addresses or its captions, in list order. Each test then compares
 * those against one of four things: registers built from steps of 2, list sizes, exact captions,
 * or the access and value-type rules. Other tests compare against the lists that several codes
 * share, or against the rule that lookups only resolve where a code is treated as a meter. The
 * slots share no state beyond the constant meter_codes array, so they can run in any order.
 */
#include "setup/parameter_4x_table.h"

#include <QSet>
#include <QtTest>

#include <string_view>

namespace {

// The nine codes that tests loop over when every entry of every list must be checked. Code 160 is
// left out even though sharedLists gives it code 140's captions, because lookup_data shows that
// its entries do not resolve.
constexpr int meter_codes[] = {40, 80, 100, 120, 140, 180, 200, 220, 240};

// Registers from `first` to `last` inclusive, in steps of 2.
QList<int> steps(int first, int last)
{
    // Collects first, first+2, and so on while not past last. For example, steps(6, 12) gives 6,
    // 8, 10, 12 and steps(6, 11) gives 6, 8, 10. If first is above last the list is empty.
    QList<int> registers;
    for (int r = first; r <= last; r += 2)
        registers << r;
    return registers;
}

// Register addresses in list order, so comparing the result checks order and count, not just
// membership. Codes with no list, such as 81, give an empty list.
QList<int> registers_of(int meter_code)
{
    QList<int> registers;
    for (const parameter_4x_entry& entry : parameter_4x_table(meter_code))
        registers << entry.register_address;
    return registers;
}

// Captions read as Latin-1 with nothing trimmed, so a trailing blank makes a caption differ from
// its plain form in count() and contains() checks.
QStringList texts_of(int meter_code)
{
    QStringList texts;
    for (const parameter_4x_entry& entry : parameter_4x_table(meter_code))
        texts << QString::fromLatin1(entry.item_text);
    return texts;
}

// Compares the whole NUL-terminated caption against the tail, which needs item_text to be
// non-null.
bool ends_with(const char* text, std::string_view tail)
{
    return std::string_view(text).ends_with(tail);
}

} // namespace

// Data-driven slots take their codes and expected values from the matching _data function. The
// other slots loop over the codes themselves.
class TestParameter4xTable : public QObject {
    Q_OBJECT

private slots:
    void listSize_data();
    void listSize();
    void firstAndLastText_data();
    void firstAndLastText();
    void password_data();
    void password();
    void noPasswordIndexWithoutMeter_data();
    void noPasswordIndexWithoutMeter();
    void registersFollowTheLayout_data();
    void registersFollowTheLayout();
    void eachPositionHasItsOwnRegisterPair();
    void accessAndValueType_data();
    void accessAndValueType();
    void exactText_data();
    void exactText();
    void sharedLists();
    void displayAndColourEntriesByCode();
    void lookup_data();
    void lookup();
    void lookupFollowsShownListForMeterCodes();
};

// Besides the nine meter codes, rows cover codes that borrow a neighbour's list (0 and 79 get code
// 40's 41 entries, while 141 and 179 get code 140's 55) and codes between the ranges that get no
// list at all.
void TestParameter4xTable::listSize_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("count");

    QTest::newRow("40") << 40 << 41;
    QTest::newRow("80") << 80 << 52;
    QTest::newRow("100") << 100 << 54;
    QTest::newRow("120") << 120 << 54;
    QTest::newRow("140") << 140 << 55;
    QTest::newRow("180") << 180 << 66;
    QTest::newRow("200") << 200 << 102;
    QTest::newRow("220") << 220 << 50;
    QTest::newRow("240") << 240 << 61;
    // No meter chosen yet, and the other codes of the ranges.
    QTest::newRow("0 before the choice") << 0 << 41;
    QTest::newRow("79") << 79 << 41;
    QTest::newRow("141") << 141 << 55;
    QTest::newRow("179") << 179 << 55;
    // Codes without a list leave Combo1 empty.
    QTest::newRow("81") << 81 << 0;
    QTest::newRow("99") << 99 << 0;
    QTest::newRow("110") << 110 << 0;
    QTest::newRow("139") << 139 << 0;
    QTest::newRow("181") << 181 << 0;
    QTest::newRow("210") << 210 << 0;
    QTest::newRow("241") << 241 << 0;
}

// The cast to int lets a count of 0 be compared directly, and a row with 0 confirms an empty list
// rather than a failure.
void TestParameter4xTable::listSize()
{
    QFETCH(int, code);
    QFETCH(int, count);
    QCOMPARE(int(parameter_4x_table(code).size()), count);
}

// Codes 0 and 160 are included to show that borrowed lists end the same way as the list they copy.
void TestParameter4xTable::firstAndLastText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");

    QTest::newRow("0") << 0 << QByteArray("Demand Reset") << QByteArray("Firmware Version");
    QTest::newRow("40") << 40 << QByteArray("Demand Reset") << QByteArray("Firmware Version");
    QTest::newRow("80") << 80 << QByteArray("Demand Reset") << QByteArray("Blue colour Phase3");
    QTest::newRow("100") << 100 << QByteArray("Demand integration time")
                         << QByteArray("User Screen 10");
    QTest::newRow("120") << 120 << QByteArray("Demand integration time")
                         << QByteArray("User Screen 10");
    QTest::newRow("140") << 140 << QByteArray("Demand Reset")
                         << QByteArray("Ampere Hour OF Start Count");
    QTest::newRow("160") << 160 << QByteArray("Demand Reset")
                         << QByteArray("Ampere Hour OF Start Count");
    QTest::newRow("180") << 180 << QByteArray("Demand Reset")
                         << QByteArray("Ampere Hour OF Start Count");
    // addRow names each row after its code, so a failure points at the right DR62XX code.
    for (int code : {200, 220, 240}) {
        QTest::addRow("%d", code) << code << QByteArray("Demand integration time")
                                  << QByteArray("Apparent Energy OF Count Start Count long");
    }
}

// Emptiness is checked first because front() and back() on an empty list would be undefined.
void TestParameter4xTable::firstAndLastText()
{
    QFETCH(int, code);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    const auto& list = parameter_4x_table(code);
    QVERIFY(!list.empty());
    QCOMPARE(QByteArray(list.front().item_text), first);
    QCOMPARE(QByteArray(list.back().item_text), last);
}

// The password sits at index 33 (register 70) for the QM-type codes and at 30 (also register 70)
// for 100 and 120. Codes 200 and up use register 6070, but at index 27 for 200 and 29 for 220 and
// 240.
void TestParameter4xTable::password_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("register_address");

    for (int code : {40, 80, 140, 180})
        QTest::addRow("%d", code) << code << 33 << 70;
    for (int code : {100, 120})
        QTest::addRow("%d", code) << code << 30 << 70;
    QTest::newRow("200") << 200 << 27 << 6070;
    for (int code : {220, 240})
        QTest::addRow("%d", code) << code << 29 << 6070;
}

// The index from parameter_4x_password_index must land on the entry captioned "Password". That
// caption must appear exactly once, so the text alone can never point at two positions.
void TestParameter4xTable::password()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, register_address);

    QCOMPARE(parameter_4x_password_index(code), std::optional<int>(index));
    QCOMPARE(texts_of(code).count(QStringLiteral("Password")), 1);

    const parameter_4x_entry* entry = parameter_4x_entry_at(code, index);
    QVERIFY(entry);
    QCOMPARE(QByteArray(entry->item_text), QByteArray("Password"));
    QCOMPARE(int(entry->register_address), register_address);
    // The password dialog writes it as a float and the protection check reads it.
    QVERIFY(entry->value_type == parameter_value_type::float32);
    QVERIFY(entry->access == parameter_access::read_write);
}

// Codes 0, 60 and 150 show a borrowed list that contains "Password", yet they still get no
// password index. Codes 210 and 250 have no list at all.
void TestParameter4xTable::noPasswordIndexWithoutMeter_data()
{
    QTest::addColumn<int>("code");
    for (int code : {0, 60, 150, 210, 250})
        QTest::addRow("%d", code) << code;
}

void TestParameter4xTable::noPasswordIndexWithoutMeter()
{
    QFETCH(int, code);
    QCOMPARE(parameter_4x_password_index(code), std::nullopt);
}

// Expected register lists are built group by group, and the row sizes add up to listSize. For
// example, base is 2 + 16 + 20 + 2 = 40 entries, plus register 96 for code 40 makes 41. Code 80
// adds 122 plus an 11-entry display block to reach 52. new_qm plus 12 start counts gives 140's 55.
void TestParameter4xTable::registersFollowTheLayout_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("registers");

    // Steps of 2 from 6 to 36 and 40 to 78; 4 and 38 come last before the firmware.
    const QList<int> base = QList<int>{0, 2} + steps(6, 36) + steps(40, 78) + QList<int>{4, 38};
    const QList<int> display = steps(84, 104);
    const QList<int> new_qm = base + QList<int>{186, 80, 82};
    const QList<int> start_counts = steps(106, 128);

    QTest::newRow("40") << 40 << base + QList<int>{96};
    QTest::newRow("80") << 80 << base + QList<int>{122} + display;
    // Codes 100 and 120 share one layout: 11 + 29 + 3 + 11 = 54 entries, with 150 placed among the
    // low registers.
    const QList<int> family_1_2 =
        steps(2, 22) + steps(32, 88) + QList<int>{96, 98, 150} + steps(102, 122);
    QTest::newRow("100") << 100 << family_1_2;
    QTest::newRow("120") << 120 << family_1_2;
    QTest::newRow("140") << 140 << new_qm + start_counts;
    QTest::newRow("180") << 180 << new_qm + display + start_counts;

    // The DR62XX groups in order, each by its own register rule.
    const QList<int> g1 = QList<int>{6002, 6004} + steps(6010, 6022);
    // g2 appears only in codes 220 and 240, which puts their later entries two positions after
    // code 200's (for example, the first "On Delay 2" is at index 25 on 200 and 27 on 220).
    const QList<int> g2 = steps(6028, 6030);
    const QList<int> g3 = QList<int>{6032, 6034} + steps(6038, 6046);
    const QList<int> g4{6048};
    const QList<int> g5 = steps(6050, 6058);
    const QList<int> g6{6060};
    const QList<int> g7 = steps(6062, 6082) + QList<int>{6086, 6088};
    const QList<int> g8{6094, 6096, 6126, 6128, 6130, 6132};
    // g8 and g9 both hold 6132, but no code uses both groups, so no list repeats a register.
    const QList<int> g9{6132};
    const QList<int> g10{6134};
    const QList<int> g11 = steps(6136, 6156);
    const QList<int> g12 = steps(6158, 6174);
    const QList<int> g13{6176, 6180};
    const QList<int> g14 = steps(6184, 6254);
    const QList<int> g15 = steps(800, 808) + steps(812, 820);
    // Code 200 has 9 + 7 + 1 + 5 + 1 + 13 + 6 + 1 + 11 + 2 + 36 + 10 = 102 entries. g15 starts at
    // index 92, and its second half (812 onward) starts at index 97, matching
    // accessAndValueType_data.
    QTest::newRow("200") << 200 << g1 + g3 + g4 + g5 + g6 + g7 + g8 + g10 + g11 + g13 + g14 + g15;
    // Code 220's 50 entries end with g13 at indices 38 and 39, so g15 starts at index 40.
    QTest::newRow("220") << 220 << g1 + g2 + g3 + g4 + g5 + g6 + g7 + g13 + g15;
    // Code 240 puts 6132 (g9) at index 38 and the nine g12 colour registers at indices 40 to 48,
    // giving 61 entries in all.
    QTest::newRow("240") << 240
                         << g1 + g2 + g3 + g4 + g5 + g6 + g7 + g9 + g10 + g12 + g13 + g15;
}

// Comparing whole QLists checks both the order and the number of entries for each code.
void TestParameter4xTable::registersFollowTheLayout()
{
    QFETCH(int, code);
    QFETCH(QList<int>, registers);
    QCOMPARE(registers_of(code), registers);
}

// Each entry spans a register pair, so every start must be even and unique within its code, which
// keeps the pairs from overlapping. Codes up to 180 must stay below 256, and later codes must stay
// within 800 to 6254.
void TestParameter4xTable::eachPositionHasItsOwnRegisterPair()
{
    for (int code : meter_codes) {
        const QList<int> registers = registers_of(code);
        QSet<int> seen;
        for (int r : registers) {
            QVERIFY2(r % 2 == 0, qPrintable(QStringLiteral("code %1 register %2").arg(code).arg(r)));
            QVERIFY2(!seen.contains(r), qPrintable(QStringLiteral("code %1 register %2 twice")
                                                       .arg(code).arg(r)));
            seen.insert(r);
            if (code <= 180)
                QVERIFY(r < 256);
            else
                QVERIFY(r >= 800 && r <= 6254);
        }
    }
}

// A value of -1 switches a check off. Codes up to 180 have neither write-only nor read-only
// entries, so every one of their entries must be a plain read-write float.
void TestParameter4xTable::accessAndValueType_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("firstWriteOnly");    // -1: none
    QTest::addColumn<int>("firstOverflowCount"); // first index bounded by 6004
    QTest::addColumn<int>("readOnly");          // -1: none

    for (int code : {0, 40, 80, 100, 120, 140, 180})
        QTest::addRow("%d", code) << code << -1 << -1 << -1;
    QTest::newRow("200") << 200 << 92 << 97 << 40;
    QTest::newRow("220") << 220 << 40 << 45 << -1;
    QTest::newRow("240") << 240 << 51 << 56 << -1;
}

// Each index falls into one of three cases: from firstWriteOnly onward, the one read-only
// position, or everything else. For code 200, indices 92 to 96 (registers 800 to 808) use limit
// register 6038, while 97 to 101 (812 to 820) use 6004.
void TestParameter4xTable::accessAndValueType()
{
    QFETCH(int, code);
    QFETCH(int, firstWriteOnly);
    QFETCH(int, firstOverflowCount);
    QFETCH(int, readOnly);

    const auto& list = parameter_4x_table(code);
    for (int i = 0; i < int(list.size()); ++i) {
        const parameter_4x_entry& entry = list[std::size_t(i)];
        const QByteArray where = QStringLiteral("code %1 index %2").arg(code).arg(i).toLatin1();
        if (firstWriteOnly >= 0 && i >= firstWriteOnly) {
            QVERIFY2(entry.value_type == parameter_value_type::uint32, where);
            QVERIFY2(entry.access == parameter_access::write_only, where);
            QVERIFY2(ends_with(entry.item_text, "Start Count long"), where);
            const int limit = i >= firstOverflowCount ? 6004 : 6038;
            QCOMPARE(int(entry.limit_register), limit);
            // This compares two bools, so a register below 812 must occur exactly on the indices
            // before firstOverflowCount, in both directions.
            QCOMPARE(int(entry.register_address) < 812, i < firstOverflowCount);
        } else if (i == readOnly) {
            QCOMPARE(QByteArray(entry.item_text), QByteArray("RTC Day of the week"));
            QCOMPARE(int(entry.register_address), 6130);
            QVERIFY2(entry.value_type == parameter_value_type::float32, where);
            QVERIFY2(entry.access == parameter_access::read_only, where);
        } else {
            // The "Start Count" entries of 140 and 180 are plain float parameters too.
            QVERIFY2(entry.value_type == parameter_value_type::float32, where);
            // Plain entries must carry limit_register 0. That keeps the limit fields confined to
            // the "Start Count long" block.
            QVERIFY2(entry.access == parameter_access::read_write, where);
            QVERIFY2(entry.limit_register == 0, where);
            QVERIFY2(!ends_with(entry.item_text, "Start Count long"), where);
        }
    }

    // Codes without write-only entries have no limit registers to look up.
    if (firstWriteOnly < 0)
        return;
    // Both limit registers are ordinary entries of the same list.
    const auto limit_entry = [&list](int register_address) -> const parameter_4x_entry* {
        for (const parameter_4x_entry& entry : list) {
            if (entry.register_address == register_address)
                return &entry;
        }
        return nullptr;
    };
    // Both limit registers must be real, read-write entries of the same code's list, with the
    // captions pinned below.
    const parameter_4x_entry* digits = limit_entry(6038);
    const parameter_4x_entry* output = limit_entry(6004);
    QVERIFY(digits && output);
    QCOMPARE(QByteArray(digits->item_text), QByteArray("Energy Digit Reset Count"));
    QCOMPARE(QByteArray(output->item_text), QByteArray("Energy Output"));
    QVERIFY(digits->access == parameter_access::read_write);
    QVERIFY(output->access == parameter_access::read_write);
}

// These rows pin captions exactly as stored, including the "Apparant" spelling and trailing
// blanks. Some captions, such as "On Delay 2" and "Timer-1 Start/Stop", appear at two registers,
// so only the index tells those entries apart.
void TestParameter4xTable::exactText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("register_address");

    // Trailing blanks on two start counts, none on the third.
    QTest::newRow("140 apparent") << 140 << 47 << QByteArray("Apparant Energy Start Count ") << 114;
    QTest::newRow("140 ampere hour") << 140 << 48 << QByteArray("Ampere Hour Start Count ") << 116;
    QTest::newRow("140 apparent OF") << 140 << 53 << QByteArray("Apparant Energy OF Start Count")
                                     << 126;
    QTest::newRow("180 apparent") << 180 << 58 << QByteArray("Apparant Energy Start Count ") << 114;
    QTest::newRow("180 ampere hour") << 180 << 59 << QByteArray("Ampere Hour Start Count ") << 116;
    QTest::newRow("180 apparent OF") << 180 << 64 << QByteArray("Apparant Energy OF Start Count")
                                     << 126;
    QTest::newRow("140 first count") << 140 << 43 << QByteArray("Imp Act Energy Start Count") << 106;
    QTest::newRow("180 first count") << 180 << 54 << QByteArray("Imp Act Energy Start Count") << 106;
    QTest::newRow("140 update rate") << 140 << 41 << QByteArray("Energy Update Rate") << 80;
    QTest::newRow("180 model") << 180 << 42 << QByteArray("Quon Master Model") << 82;
    QTest::newRow("180 firmware") << 180 << 40 << QByteArray("Firmware Version") << 186;

    QTest::newRow("40 firmware") << 40 << 40 << QByteArray("Firmware Version") << 96;
    QTest::newRow("80 firmware") << 80 << 40 << QByteArray("Firmware Version") << 122;
    QTest::newRow("40 pulse 2") << 40 << 28 << QByteArray("Pulse 2/Limit2 Parameter select") << 60;
    QTest::newRow("40 noise") << 40 << 37 << QByteArray("30 mA Noise Current") << 78;
    QTest::newRow("40 rs485 energy") << 40 << 38 << QByteArray("Energy on RS485") << 4;
    // This is the lower-case form at register 38 on code 40, while codes 200 and up caption
    // register 6038 "Energy Digit Reset Count".
    QTest::newRow("40 digit reset") << 40 << 39 << QByteArray("Energy digit reset count") << 38;
    QTest::newRow("80 brightness") << 80 << 41 << QByteArray("Brightness") << 84;
    QTest::newRow("180 brightness") << 180 << 43 << QByteArray("Brightness") << 84;
    QTest::newRow("180 last colour") << 180 << 53 << QByteArray("Blue colour Phase3") << 104;

    QTest::newRow("100 pulse 2") << 100 << 25 << QByteArray("Pulse 2 / Limit 2 Parameter select")
                                 << 60;
    QTest::newRow("120 version") << 120 << 42 << QByteArray("Version Number") << 150;
    QTest::newRow("120 user screens") << 120 << 43 << QByteArray("User Assignable Screen ON/OFF")
                                      << 102;

    QTest::newRow("200 first On Delay 2") << 200 << 25 << QByteArray("On Delay 2") << 6066;
    QTest::newRow("200 second On Delay 2") << 200 << 26 << QByteArray("On Delay 2") << 6068;
    QTest::newRow("220 first On Delay 2") << 220 << 27 << QByteArray("On Delay 2") << 6066;
    QTest::newRow("240 second On Delay 2") << 240 << 28 << QByteArray("On Delay 2") << 6068;
    QTest::newRow("200 first timer") << 200 << 36 << QByteArray("Timer-1 Start/Stop") << 6094;
    QTest::newRow("200 second timer") << 200 << 37 << QByteArray("Timer-1 Start/Stop") << 6096;
    QTest::newRow("200 relay 1 parameter")
        << 200 << 16 << QByteArray("Pul1/Lim1 Para/Timer1 cyc/RTC R1 week days") << 6048;
    QTest::newRow("220 relay 1 parameter") << 220 << 18 << QByteArray("Pul1/Lim1 Para") << 6048;
    QTest::newRow("200 relay 2 parameter")
        << 200 << 22 << QByteArray("Pul2/Lim2 Para/Timer2 cyc/RTC R2 week days") << 6060;
    QTest::newRow("240 relay 2 parameter") << 240 << 24 << QByteArray("Pul2/Lim2 Para") << 6060;
    QTest::newRow("200 backlight") << 200 << 41 << QByteArray("Backlit ON/OFF") << 6132;
    QTest::newRow("200 contrast") << 200 << 42 << QByteArray("Contrast") << 6134;
    QTest::newRow("240 brightness") << 240 << 38 << QByteArray("Brightness") << 6132;
    QTest::newRow("240 contrast") << 240 << 39 << QByteArray("Contrast") << 6134;
    QTest::newRow("240 first colour") << 240 << 40 << QByteArray("RED colour Phase1") << 6158;
    QTest::newRow("220 serial") << 220 << 38 << QByteArray("Serial Number") << 6176;
    QTest::newRow("220 analog 1") << 220 << 9 << QByteArray("Analog Out 1-Para Select") << 6028;
    QTest::newRow("200 user screen 10") << 200 << 53 << QByteArray("User Screen 10") << 6156;
    QTest::newRow("200 datalog 1") << 200 << 60 << QByteArray("Datalog Parameter 1") << 6192;
    QTest::newRow("200 datalog 30") << 200 << 89 << QByteArray("Datalog Parameter 30") << 6250;
    QTest::newRow("200 load profile start")
        << 200 << 91 << QByteArray("Start Date of Load Profile Datalog") << 6254;
    QTest::newRow("200 first count")
        << 200 << 92 << QByteArray("Active Energy Import Start Count long") << 800;
    QTest::newRow("220 first overflow count")
        << 220 << 45 << QByteArray("Active Energy Import OF Count Start Count long") << 812;
    QTest::newRow("240 last start count")
        << 240 << 55 << QByteArray("Apparent Energy Start Count long") << 808;
}

// The bounds check comes first so that operator[] is never indexed past the end when a row's index
// is too large.
void TestParameter4xTable::exactText()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(QByteArray, text);
    QFETCH(int, register_address);

    const auto& list = parameter_4x_table(code);
    QVERIFY(index < int(list.size()));
    QCOMPARE(QByteArray(list[std::size_t(index)].item_text), text);
    QCOMPARE(int(list[std::size_t(index)].register_address), register_address);
}

// Captions and registers are compared separately, because code 80 reuses code 40's captions even
// though its firmware entry sits at 122 instead of 96.
void TestParameter4xTable::sharedLists()
{
    QCOMPARE(texts_of(120), texts_of(100));
    QCOMPARE(registers_of(120), registers_of(100));

    // Every code up to 80 shows code 40's items; 80 the same with its display block.
    QCOMPARE(texts_of(0), texts_of(40));
    QCOMPARE(texts_of(80).mid(0, 41), texts_of(40));

    // 140 and 180 open alike, and the NewQM list opens with the base entries.
    QCOMPARE(texts_of(180).mid(0, 43), texts_of(140).mid(0, 43));
    QCOMPARE(registers_of(180).mid(0, 43), registers_of(140).mid(0, 43));
    QCOMPARE(texts_of(140).mid(0, 40), texts_of(40).mid(0, 40));
    QCOMPARE(registers_of(140).mid(0, 40), registers_of(40).mid(0, 40));
    QCOMPARE(texts_of(180).mid(54), texts_of(140).mid(43));
    QCOMPARE(texts_of(160), texts_of(140));

    // The display block reads alike wherever it stands.
    QCOMPARE(texts_of(180).mid(43, 11), texts_of(80).mid(41, 11));
    QCOMPARE(registers_of(180).mid(43, 11), registers_of(80).mid(41, 11));

    // A register means the same parameter in every DR62XX code that has it.
    QHash<int, QByteArray> text_at_register;
    for (int code : {200, 220, 240}) {
        for (const parameter_4x_entry& entry : parameter_4x_table(code)) {
            const auto known = text_at_register.constFind(entry.register_address);
            if (known != text_at_register.constEnd()) {
                // 6048 and 6060 carry a longer caption on 200; 6132 is a different setting.
                if (entry.register_address == 6048 || entry.register_address == 6060
                    || entry.register_address == 6132)
                    continue;
                QCOMPARE(QByteArray(entry.item_text), known.value());
            } else {
                text_at_register.insert(entry.register_address, QByteArray(entry.item_text));
            }
        }
    }
}

// Captions are matched as exact strings or case-sensitive substrings. For example, " colour Phase"
// with its leading blank matches exactly the nine g12 entries of code 240.
void TestParameter4xTable::displayAndColourEntriesByCode()
{
    const QStringList t200 = texts_of(200);
    const QStringList t220 = texts_of(220);
    const QStringList t240 = texts_of(240);

    for (const QString& text : t220) {
        QVERIFY2(text != "Brightness" && text != "Contrast" && !text.startsWith("User Screen")
                     && !text.contains("colour"),
                 qPrintable(text));
    }
    QVERIFY(!t200.contains("Brightness"));
    QVERIFY(t200.contains("Contrast"));
    QVERIFY(!t240.contains("Backlit ON/OFF"));
    QVERIFY(!t240.contains("User Screen 1"));
    QCOMPARE(t200.filter("User Screen ").size(), 10);
    QCOMPARE(t200.filter("Datalog Parameter ").size(), 30);
    QCOMPARE(t240.filter(" colour Phase").size(), 9);
}

// A value of -1 means parameter_4x_entry_at must return null, as it does for an index equal to the
// list size (such as 52 on code 80) or a negative index.
void TestParameter4xTable::lookup_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("register_address"); // -1: no entry, address_4x stays

    QTest::newRow("40 firmware") << 40 << 40 << 96;
    QTest::newRow("80 firmware") << 80 << 40 << 122;
    QTest::newRow("80 last colour") << 80 << 51 << 104;
    QTest::newRow("80 past the end") << 80 << 52 << -1;
    QTest::newRow("40 display index") << 40 << 41 << -1;
    // Code 0 resolves the base positions 0 to 39 but not index 40, even though its shown list has
    // a firmware entry there. Codes 79 and 60 give no entry at the positions checked.
    QTest::newRow("0 first") << 0 << 0 << 0;
    QTest::newRow("0 last base") << 0 << 39 << 38;
    QTest::newRow("0 firmware") << 0 << 40 << -1;
    QTest::newRow("79 firmware") << 79 << 40 << -1;
    QTest::newRow("60 display index") << 60 << 45 << -1;
    QTest::newRow("100 version") << 100 << 42 << 150;
    QTest::newRow("140 last") << 140 << 54 << 128;
    QTest::newRow("180 last") << 180 << 65 << 128;
    QTest::newRow("180 first count") << 180 << 54 << 106;
    // Codes 141, 160 and 179 show code 140's list, yet they resolve nothing there, not even index
    // 0 or the password position.
    QTest::newRow("141 first") << 141 << 0 << -1;
    QTest::newRow("160 password") << 160 << 33 << -1;
    QTest::newRow("179 last") << 179 << 54 << -1;
    QTest::newRow("200 first") << 200 << 0 << 6002;
    QTest::newRow("200 second On Delay 2") << 200 << 26 << 6068;
    QTest::newRow("200 last") << 200 << 101 << 820;
    QTest::newRow("200 past the end") << 200 << 102 << -1;
    QTest::newRow("220 past the end") << 220 << 50 << -1;
    QTest::newRow("240 last") << 240 << 60 << 820;
    QTest::newRow("negative index") << 40 << -1 << -1;
    QTest::newRow("unknown code 81") << 81 << 0 << -1;
    QTest::newRow("unknown code 210") << 210 << 0 << -1;
    QTest::newRow("unknown code 250") << 250 << 5 << -1;
}

// For rows with an expected register, the entry's register must match. For rows with -1, only the
// null result is checked.
void TestParameter4xTable::lookup()
{
    QFETCH(int, code);
    QFETCH(int, index);
    QFETCH(int, register_address);

    const parameter_4x_entry* entry = parameter_4x_entry_at(code, index);
    if (register_address < 0) {
        QVERIFY(!entry);
    } else {
        QVERIFY(entry);
        QCOMPARE(int(entry->register_address), register_address);
    }
}

// Pointer equality confirms that, for the meter codes, the lookup returns the list element itself
// at every index. Borrowing codes are excluded because lookup_data shows they do not resolve.
void TestParameter4xTable::lookupFollowsShownListForMeterCodes()
{
    for (int code : meter_codes) {
        const auto& list = parameter_4x_table(code);
        for (int i = 0; i < int(list.size()); ++i)
            QCOMPARE(parameter_4x_entry_at(code, i), &list[std::size_t(i)]);
    }
}

// The table tests create no widgets, so a GUI-less test main is enough.
QTEST_GUILESS_MAIN(TestParameter4xTable)
#include "test_parameter_4x_table.moc"
