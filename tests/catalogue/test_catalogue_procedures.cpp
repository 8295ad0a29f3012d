// The main window's catalogue procedures of family_base, family_NewQM and
// family_1: list builds on ListView1, fills of Combo2..Combo21 and the
// register maps with their Byte / 16-bit argument types.
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"

namespace {

enum family_index { base, newqm, family1 };

struct family_procedures {
    const char* tag;
    void (MainWindow::*load_3x)();
    void (MainWindow::*fill)();
    const register_catalogue& (*catalogue)();
    int rows;
    int items;
    const char* first_item;
    const char* last_item;
};

const family_procedures families[] = {
    {"family_base", &MainWindow::load_3x, &MainWindow::load_user_assignable_register, family_base_catalogue, 27, 69,
     "Volts 1 - 0x0000", "No. Of Interrupts - 0x00E6"},
    {"family_NewQM", &MainWindow::load_3x_New_QM, &MainWindow::load_user_assignable_register_NewQM,
     family_NewQM_catalogue, 27, 80, "Volts 1 - 0x0000", "No. Of Interrupts - 0x00E6"},
    {"family_1", &MainWindow::load_3x_1, &MainWindow::load_user_assignable_register_1, family_1_catalogue, 50, 110,
     "Volts 1 - 0x0000", "Relay Output 2 Status  - 0x010C"},
};

// Adds the "family" data column that the _data slots share: one row per entry of families, tagged
// with its tag and holding the entry's index, so a test fetches the int and looks the entry up.
void add_families()
{
    QTest::addColumn<int>("family");
    for (int i = 0; i < int(std::size(families)); ++i)
        QTest::newRow(families[i].tag) << i;
}

// Sentinel cell that reset_cell writes before a map call; no map result the tests expect lands on
// row 77 or column 99, so finding both values still in place means the map left value_row and
// value_column alone.
constexpr uint8_t row_before = 77;
constexpr uint8_t column_before = 99;

// The procedures each meter code ran before they were chosen by family: the
// lists of the page modes, the maps of the mapped display, the assignment
// read-back and the assignment write.
bool named_lists(MainWindow& w, int code)
{
    // Gives whether the code has any list build, which is compared with what load_family_lists
    // returns; codes 200, 220 and 240 run three builds, in this order.
    switch (code) {
    case 40: case 80: w.load_3x(); return true;
    case 100: w.load_3x_1(); return true;
    case 120: w.load_3x_2(); return true;
    case 140: case 180: w.load_3x_New_QM(); return true;
    case 200: case 220: case 240: w.load_3x_DR62XX(); w.load_Ind_Har(); w.load_long_energy(); return true;
    default: return false;
    }
}

// Code 120 and the 200/220/240 codes fill from two procedures each, the second after the first;
// unknown codes fill nothing.
void named_choice_lists(MainWindow& w, int code)
{
    switch (code) {
    case 40: case 80: w.load_user_assignable_register(); break;
    case 100: w.load_user_assignable_register_1(); break;
    case 120: w.load_user_assignable_register_2(); w.load_user_assignable_register_3(); break;
    case 140: case 180: w.load_user_assignable_register_NewQM(); break;
    case 200: case 220: case 240:
        w.load_user_assignable_register_DR62XX_1();
        w.load_user_assignable_register_DR62XX_2();
        break;
    default: break;
    }
}

// An unknown code yields 0, so register_address_of must also give 0 for such a code at every
// probe.
int named_register_address(MainWindow& w, int code, int index)
{
    switch (code) {
    case 40: case 80: return w.get_3x_register_address(index);
    case 100: return w.get_3x_register_address_1(index);
    case 120: return w.get_3x_register_address_2(index);
    case 140: case 180: return w.get_3x_register_address_NewQM(index);
    case 200: case 220: case 240: return w.get_3x_register_address_DRXX(index);
    default: return 0;
    }
}

// An unknown code yields std::nullopt, so combo_address_of must give a value equal to an empty
// optional for it, not a 0 index.
std::optional<int> named_combo_address(MainWindow& w, int code, int offset)
{
    switch (code) {
    case 40: case 80: return w.get_3x_combo_address(offset);
    case 100: return w.get_3x_combo_address_1(offset);
    case 120: return w.get_3x_combo_address_2(offset);
    case 140: case 180: return w.get_3x_combo_address_NewQM(offset);
    case 200: case 220: case 240: return w.get_3x_combo_address_DRXX(offset);
    default: return std::nullopt;
    }
}

// Every list and drop-down the list procedures fill, as text; each starts
// from one stale line so that a fill that did not happen shows.
void mark_stale(MainWindow& w)
{
    // Clearing and then adding one "stale" line means a list left unfilled still holds one line,
    // which filled_texts then shows on both windows alike.
    for (ReportList* list : {w.ListView1, w.ListView3, w.ListView4}) {
        list->clearItems();
        list->addItem("stale");
    }
    for (DropDown* combo : w.Combo) {
        combo->clearEntries();
        combo->addEntry("stale");
    }
}

// Collects list cells first, then drop-down entries, in a fixed order, so comparing two windows
// checks order as well as content; list rows count from 1 here, columns from 0.
QStringList filled_texts(const MainWindow& w)
{
    QStringList texts;
    for (const ReportList* list : {w.ListView1, w.ListView3, w.ListView4})
        for (int row = 1; row <= list->itemCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                texts << list->text(row, column);
    for (const DropDown* combo : w.Combo)
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    return texts;
}

} // namespace

// Each slot runs on a fresh window made by init and dropped by cleanup, so no list, drop-down or
// cell carries over between tests or data rows.
class TestCatalogueProcedures : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void load_builds_ListView1_data() { add_families(); }
    void load_builds_ListView1();
    void fill_gives_every_drop_down_the_list_data() { add_families(); }
    void fill_gives_every_drop_down_the_list();
    void fill_leaves_check_boxes_and_enabled_state();

    void byte_maps_edge_cases();
    void byte_maps_over_every_byte_data();
    void byte_maps_over_every_byte();
    void family_1_maps_edge_cases();
    void family_1_maps_over_every_16_bit_value();
    void family_procedures_over_every_code();

private:
    std::unique_ptr<MainWindow> window;
    // Puts the sentinel cell in place before a map call; both the window and, in the per-code
    // test, the second window must be reset before each comparison.
    void reset_cell()
    {
        window->value_row = row_before;
        window->value_column = column_before;
    }
    bool cell_untouched() const
    {
        return window->value_row == row_before && window->value_column == column_before;
    }
};

void TestCatalogueProcedures::init()
{
    window = std::make_unique<MainWindow>();
    window->ListView1->resize(1000, 400);
}

void TestCatalogueProcedures::cleanup() { window.reset(); }

void TestCatalogueProcedures::load_builds_ListView1()
{
    QFETCH(int, family);
    const family_procedures& f = families[family];
    // Polling is switched on first so that the check that a build turns it off has something to
    // show.
    window->poller().set_polling_enabled(true);
    // A stale row before the build: itemCount equal to f.rows exactly shows the build cleared the
    // list rather than appending to it.
    window->ListView1->addItem("stale");
    (window.get()->*f.load_3x)();
    ReportList& list = *window->ListView1;
    QCOMPARE(list.columnCount(), 11);
    QCOMPARE(list.headerItem()->text(0), QStringLiteral("Register"));
    QCOMPARE(list.headerItem()->text(3), QStringLiteral(" "));
    QCOMPARE(list.itemCount(), f.rows);
    QCOMPARE(list.text(1, 0), QStringLiteral("30001"));
    QCOMPARE(list.text(1, 1), QStringLiteral("Volts1"));
    // Each catalogue entry's name sits one column left of its value cell, and the value cell is
    // empty right after a build.
    for (const catalogue_entry& entry : f.catalogue().entries()) {
        QCOMPARE(list.text(entry.entry_row, entry.entry_column - 1), entry.list_name);
        QVERIFY(list.text(entry.entry_row, entry.entry_column).isEmpty());
    }
    QCOMPARE(window->poller().polling_enabled(), false);
    // Nothing else of the window follows from a build.
    QCOMPARE(window->value_row, uint8_t(0));
    QCOMPARE(window->value_column, uint8_t(0));
    for (DropDown* combo : window->Combo)
        QCOMPARE(combo->count(), 0);
}

void TestCatalogueProcedures::fill_gives_every_drop_down_the_list()
{
    QFETCH(int, family);
    const family_procedures& f = families[family];
    // One spy per drop-down on Click; the final check needs every count at zero after a fill.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (DropDown* combo : window->Combo)
        clicks.push_back(std::make_unique<QSignalSpy>(combo, &DropDown::Click));
    // Two runs show a second fill replaces the list: the count stays f.items instead of doubling,
    // and the pick is dropped to -1.
    for (int run = 0; run < 2; ++run) {
        (window.get()->*f.fill)();
        for (DropDown* combo : window->Combo) {
            QCOMPARE(combo->count(), f.items);
            QCOMPARE(combo->listIndex(), -1);
            QCOMPARE(combo->itemText(0), QString::fromLatin1(f.first_item));
            QCOMPARE(combo->itemText(f.items - 1), QString::fromLatin1(f.last_item));
            for (int i = 0; i < combo->count(); ++i)
                QCOMPARE(combo->itemText(i), window->Combo[0]->itemText(i));
        }
        // Setting the pick may itself emit Click, so the spies are cleared after it and count only
        // what the fill emits.
        window->Combo[3]->setListIndex(5);   // Combo5: the next fill drops the pick
        for (auto& spy : clicks)
            spy->clear();
    }
    (window.get()->*f.fill)();
    QCOMPARE(window->Combo[3]->listIndex(), -1);
    for (auto& spy : clicks)
        QCOMPARE(spy->count(), 0);
}

void TestCatalogueProcedures::fill_leaves_check_boxes_and_enabled_state()
{
    window->Check[2]->setValue(true);
    window->Combo[7]->setEnabled(false);
    window->Combo[8]->setEnabled(true);
    const bool check_before = window->Check[2]->value();
    window->load_user_assignable_register_1();
    QCOMPARE(window->Check[2]->value(), check_before);
    QCOMPARE(window->Combo[7]->isEnabled(), false);
    QCOMPARE(window->Combo[8]->isEnabled(), true);
}

void TestCatalogueProcedures::byte_maps_edge_cases()
{
    // Index 0 maps to offset 0x00 at row 1, column 2; index 68, the last of 69 items, maps to 0xE6
    // at row 15, column 10.
    reset_cell();
    QCOMPARE(window->get_3x_register_address(0), uint8_t(0x00));
    QCOMPARE(window->value_row, uint8_t(1));
    QCOMPARE(window->value_column, uint8_t(2));
    QCOMPARE(window->get_3x_register_address(68), uint8_t(0xE6));
    QCOMPARE(window->value_row, uint8_t(15));
    QCOMPARE(window->value_column, uint8_t(10));
    reset_cell();
    // Index 69 equals the item count, one past the end, so it misses: 0 and the cell untouched.
    QCOMPARE(window->get_3x_register_address(69), uint8_t(0));
    QVERIFY(cell_untouched());
    QCOMPARE(window->get_3x_combo_address(0x5C), uint8_t(0));
    QCOMPARE(window->get_3x_combo_address(0x01), uint8_t(0));
    QVERIFY(cell_untouched());
    // A return of 0 is both the miss value and index 0 of offset 0x00, so only the cell moving to
    // (1, 2) tells this hit from the misses above.
    QCOMPARE(window->get_3x_combo_address(0x00), uint8_t(0));
    QCOMPARE(window->value_row, uint8_t(1));
    QCOMPARE(window->value_column, uint8_t(2));

    reset_cell();
    QCOMPARE(window->get_3x_register_address_NewQM(79), uint8_t(0xE6));
    QCOMPARE(window->value_row, uint8_t(26));
    QCOMPARE(window->value_column, uint8_t(10));
    // In NewQM, offset 0x74 maps back to index 54 at row 1, column 10.
    QCOMPARE(window->get_3x_combo_address_NewQM(0x74), uint8_t(54));
    QCOMPARE(window->value_row, uint8_t(1));
    QCOMPARE(window->value_column, uint8_t(10));
    reset_cell();
    QCOMPARE(window->get_3x_register_address_NewQM(80), uint8_t(0));
    QCOMPARE(window->get_3x_register_address_NewQM(255), uint8_t(0));
    QCOMPARE(window->get_3x_combo_address_NewQM(0x5C), uint8_t(0));
    QVERIFY(cell_untouched());

    // Values outside a byte are a miss, not a truncation onto "Volts1" (0x0100 -> 0x00).
    QCOMPARE(window->get_3x_combo_address(0x0100), uint8_t(0));
    QCOMPARE(window->get_3x_combo_address_NewQM(0x0100), uint8_t(0));
    QCOMPARE(window->get_3x_register_address(-1), uint8_t(0));
    QCOMPARE(window->get_3x_register_address_NewQM(256), uint8_t(0));
    QVERIFY(cell_untouched());
}

// Only base and NewQM are listed: their maps take and give bytes, while family_1's work on int16_t
// and have tests of their own.
void TestCatalogueProcedures::byte_maps_over_every_byte_data()
{
    QTest::addColumn<int>("family");
    QTest::newRow("family_base") << int(base);
    QTest::newRow("family_NewQM") << int(newqm);
}

void TestCatalogueProcedures::byte_maps_over_every_byte()
{
    QFETCH(int, family);
    const register_catalogue& catalogue = families[family].catalogue();
    // Member pointers pick the index map and its inverse for the family, so one loop serves both.
    auto index_map = family == base ? &MainWindow::get_3x_register_address : &MainWindow::get_3x_register_address_NewQM;
    auto offset_map = family == base ? &MainWindow::get_3x_combo_address : &MainWindow::get_3x_combo_address_NewQM;
    for (int u1 = 0; u1 <= 255; ++u1) {
        reset_cell();
        const uint8_t offset = (window.get()->*index_map)(uint8_t(u1));
        // A hit must give the catalogue's offset and cell, and the inverse applied to that offset
        // must give u1 back at the same cell.
        if (const catalogue_entry* entry = catalogue.by_ua_index(u1)) {
            QCOMPARE(int(offset), int(entry->register_offset));
            QCOMPARE(int(window->value_row), entry->entry_row);
            QCOMPARE(int(window->value_column), entry->entry_column);
            // The inverse gives the index back and points at the same cell.
            reset_cell();
            QCOMPARE(int((window.get()->*offset_map)(offset)), u1);
            QCOMPARE(int(window->value_row), entry->entry_row);
            QCOMPARE(int(window->value_column), entry->entry_column);
        } else {
            QCOMPARE(offset, uint8_t(0));
            QVERIFY(cell_untouched());
        }
        // The offset map is checked here only for misses; its hits are covered by the inverse
        // check above.
        reset_cell();
        const uint8_t index = (window.get()->*offset_map)(uint8_t(u1));
        if (!catalogue.by_named_offset(u1)) {
            QCOMPARE(index, uint8_t(0));
            QVERIFY(cell_untouched());
        }
    }
}

void TestCatalogueProcedures::family_1_maps_edge_cases()
{
    reset_cell();
    QCOMPARE(window->get_3x_register_address_1(-1), int16_t(0));
    QCOMPARE(window->get_3x_register_address_1(110), int16_t(0));
    QVERIFY(cell_untouched());
    // Offsets above a byte come back whole.
    QCOMPARE(window->get_3x_register_address_1(107), int16_t(0x0106));
    QCOMPARE(window->get_3x_register_address_1(108), int16_t(0x010A));
    QCOMPARE(window->get_3x_register_address_1(109), int16_t(0x010C));
    QCOMPARE(window->value_row, uint8_t(35));
    QCOMPARE(window->value_column, uint8_t(10));
    // Index 40 sits at row 41 but index 41 at row 43: rows are taken from the catalogue and need
    // not be consecutive.
    QCOMPARE(window->get_3x_register_address_1(40), int16_t(0x0050));
    QCOMPARE(window->value_row, uint8_t(41));
    QCOMPARE(window->get_3x_register_address_1(41), int16_t(0x0054));
    QCOMPARE(window->value_row, uint8_t(43));
    reset_cell();
    // Misses: 0x0052 lies between two offsets, 0x010E is past the last, 0x0001 and 0x0100 are not
    // offsets, and -2 is negative.
    for (int16_t miss : {int16_t(0x0052), int16_t(0x010E), int16_t(0x0001), int16_t(-2), int16_t(0x0100)})
        QCOMPARE(window->get_3x_combo_address_1(miss), int16_t(0));
    QVERIFY(cell_untouched());
    QCOMPARE(window->get_3x_combo_address_1(0x010C), int16_t(109));
    QCOMPARE(window->value_row, uint8_t(35));
    QCOMPARE(window->value_column, uint8_t(10));
    QCOMPARE(window->get_3x_combo_address_1(0x0000), int16_t(0));
    QCOMPARE(window->value_row, uint8_t(1));
    QCOMPARE(window->value_column, uint8_t(2));
}

void TestCatalogueProcedures::family_1_maps_over_every_16_bit_value()
{
    const register_catalogue& catalogue = family_1_catalogue();
    // All 65536 int16_t values in both directions; each failure message names the index or offset
    // that broke.
    for (int u1 = std::numeric_limits<int16_t>::min(); u1 <= std::numeric_limits<int16_t>::max(); ++u1) {
        reset_cell();
        const int16_t offset = window->get_3x_register_address_1(int16_t(u1));
        const catalogue_entry* by_index = catalogue.by_ua_index(u1);
        // A hit must give the catalogue's offset and cell; a miss must give 0 and leave the
        // sentinel cell.
        if (by_index ? (offset != by_index->register_offset || window->value_row != by_index->entry_row
                        || window->value_column != by_index->entry_column)
                     : (offset != 0 || !cell_untouched()))
            QFAIL(qPrintable(QStringLiteral("index %1").arg(u1)));
        reset_cell();
        const int16_t index = window->get_3x_combo_address_1(int16_t(u1));
        const catalogue_entry* by_offset = catalogue.by_named_offset(u1);
        if (by_offset ? (index != by_offset->ua_index || window->value_row != by_offset->entry_row
                         || window->value_column != by_offset->entry_column)
                      : (index != 0 || !cell_untouched()))
            QFAIL(qPrintable(QStringLiteral("offset %1").arg(u1)));
    }
}

// The procedures chosen by family do for every code a meter byte can hold what
// the procedures named per code did: the same lists, the same map values and
// the same cell; nothing at all for a code no meter has.
void TestCatalogueProcedures::family_procedures_over_every_code()
{
    // A second window runs the procedures named per code, as the reference the family-chosen
    // procedures are compared with.
    MainWindow named;
    // Probes cover negatives, each family's last index and count (68/69, 79/80, 109/110), the last
    // offsets 0x00E6 and 0x010C, and values past a byte and past every catalogue.
    const int probes[] = {-1, 0, 1, 2, 26, 27, 68, 69, 79, 80, 109, 110, 0x00E6, 0x010C, 255, 256, 9999, 0x4000};
    for (int code = 0; code <= 255; ++code) {
        const QByteArray where = "code " + QByteArray::number(code);
        // Both windows take the same code, cast to a byte as the meter code is held.
        window->meter_connected = uint8_t(code);
        named.meter_connected = uint8_t(code);

        mark_stale(*window);
        mark_stale(named);
        QVERIFY2(window->load_family_lists() == named_lists(named, code), where);
        window->load_family_choice_lists();
        named_choice_lists(named, code);
        QVERIFY2(filled_texts(*window) == filled_texts(named), where);

        for (int probe : probes) {
            const QByteArray at = where + ", " + QByteArray::number(probe);
            // The sentinel goes on both windows before each probe, so equal cells mean both maps
            // moved the cell to the same place or both left it.
            reset_cell();
            named.value_row = row_before;
            named.value_column = column_before;
            QVERIFY2(window->register_address_of(probe) == named_register_address(named, code, probe), at);
            QVERIFY2(window->value_row == named.value_row && window->value_column == named.value_column, at);
            QVERIFY2(window->combo_address_of(probe) == named_combo_address(named, code, probe), at);
            QVERIFY2(window->value_row == named.value_row && window->value_column == named.value_column, at);
        }
    }
}

// Runs every private slot, each _data slot first for its test, with init before and cleanup after
// each run.
QTEST_MAIN(TestCatalogueProcedures)
#include "test_catalogue_procedures.moc"
