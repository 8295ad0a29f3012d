// The lists of family 2 (code 120) and of the DR62XX family (200, 220, 240):
// their 3x lists, the harmonics and long-format energy lists, the two-half
// drop-down fills and the register maps, as the main window uses them.
#include <QtTest>

#include <algorithm>
#include <memory>

#include "catalogue/register_catalogue.h"
#include "meter_link/main_window.h"
#include "meter_link/poller.h"

namespace {

// Names the four catalogues under test. Each value selects a catalogue, a builder and the list
// view it fills. For the two families it also selects the drop-down fill halves and the register
// maps. Q_DECLARE_METATYPE below lets it serve as a QTest data column.
enum class List { family_2, family_DR62XX, harmonics, energy };

// Maps each List value to the accessor of its catalogue, so data-driven tests can compare a built
// view or a map against the catalogue entries.
const register_catalogue& catalogue_for(List list)
{
    switch (list) {
    case List::family_2: return family_2_catalogue();
    case List::family_DR62XX: return family_DR62XX_catalogue();
    case List::harmonics: return harmonics_catalogue();
    case List::energy: return long_energy_catalogue();
    }
    // Reached only for a value outside the four enumerators, such as a cast integer; it falls back
    // to the family 2 catalogue.
    return family_2_catalogue();
}

// Runs the list's builder and returns the list it built.
ReportList* build(MainWindow& window, List list)
{
    switch (list) {
    // Both families build into ListView1, so whichever family was built last is what that view
    // shows. Harmonics go to ListView3 and energy to ListView4.
    case List::family_2: window.load_3x_2(); return window.ListView1;
    case List::family_DR62XX: window.load_3x_DR62XX(); return window.ListView1;
    case List::harmonics: window.load_Ind_Har(); return window.ListView3;
    case List::energy: window.load_long_energy(); return window.ListView4;
    }
    // Only a value outside the enum gets here. The callers dereference the result unchecked, so a
    // test must pass one of the four values.
    return nullptr;
}

// Collects one row's text from column 0 (the item text) through the last column. A row gives 11
// strings for a three-group list and 8 for the two-group energy list.
QStringList row_cells(const ReportList& list, int row)
{
    QStringList cells;
    // The column count comes from the built list, so the number of cells follows whichever header
    // the builder set.
    for (int sub = 0; sub < list.columnCount(); ++sub)
        cells << list.text(row, sub);
    return cells;
}

// Each group is register, parameter and value, and a single-space spacer column separates the
// groups, giving 11 columns. Group g's value column is 2 + 4g (2, 6, 10); the spacers are columns
// 3 and 7.
const QStringList three_group_captions{"Register", "Parameter", "Value", " ", "Register", "Parameter",
                                       "Value", " ", "Register", "Parameter", "Value"};
// Two groups, each followed by a spacer, give 8 columns. The energy list therefore ends with
// spacer column 7, which built_list_shape checks is empty.
const QStringList two_group_captions{"Register", "Parameter", "Value", " ",
                                     "Register", "Parameter", "Value", " "};

// The two-half fill of a family, as the page switch calls it.
struct fill_halves {
    // Pointer to a MainWindow member taking no arguments. The tests call it as
    // (window.get()->*fill.first)() so either family's pair runs through the same code.
    void (MainWindow::*first)();
    void (MainWindow::*second)();
};

// Only family_2 gets the _2/_3 pair. Every other List value, harmonics and energy included, gets
// the DR62XX pair, so callers pass only the two families.
fill_halves fill_of(List list)
{
    if (list == List::family_2)
        return {&MainWindow::load_user_assignable_register_2, &MainWindow::load_user_assignable_register_3};
    return {&MainWindow::load_user_assignable_register_DR62XX_1,
            &MainWindow::load_user_assignable_register_DR62XX_2};
}

using sample_texts = QMap<int, QString>;   // list index -> item text

// One of the register maps of family 2 or DR62XX: index to offset, or back.
int call_map(MainWindow& window, List family, bool to_index, int input)
{
    // The maps take int16_t, so the int is narrowed here. The callers keep inputs within
    // -32768..32767, so no value wraps.
    const int16_t u1 = int16_t(input);
    // to_index true calls the combo_address map (register offset to drop-down index). False calls
    // the register_address map (drop-down index to offset). Both set the window's value_row and
    // value_column on a hit.
    if (family == List::family_2)
        return to_index ? window.get_3x_combo_address_2(u1) : window.get_3x_register_address_2(u1);
    return to_index ? window.get_3x_combo_address_DRXX(u1) : window.get_3x_register_address_DRXX(u1);
}

} // namespace

// Registers List with the meta-type system so QTest::addColumn<List> and QFETCH(List, ...) accept
// it.
Q_DECLARE_METATYPE(List)

class TestCatalogueLists2 : public QObject {
    Q_OBJECT

private:
    // A fresh window for every test function and every data row. Drop-down contents, polling state
    // and the value_row/value_column fields then never carry from one case into the next.
    std::unique_ptr<MainWindow> window;

private slots:
    // QtTest runs init before each test function and again before each data row.
    void init() { window = std::make_unique<MainWindow>(); }
    // Destroys the window after each case, so the next init starts from a new one.
    void cleanup() { window.reset(); }

    // Harmonics: row i of phase group g is register 30401 + 128 g + 2 (i - 1),
    // named V (odd rows) or I (even rows), the phase letter, " Harmonic-" and
    // the order (i + 1) / 2.
    void harmonics_follow_the_register_and_name_rule()
    {
        const register_catalogue& harmonics = harmonics_catalogue();
        QCOMPARE(harmonics.row_count(), 62);
        // 186 entries are three phase groups of 62.
        QCOMPARE(int(harmonics.entries().size()), 186);
        // An empty choice list means none of these registers is offered in the drop-downs.
        QVERIFY(harmonics.choice_list().empty());
        const QString phases = "RYB";
        for (int group = 0; group < 3; ++group) {
            for (int row = 1; row <= 62; ++row) {
                // Entries are stored group by group, so group g row r sits at index 62g + r - 1.
                // For example, group 1 row 1 is entry 62.
                const catalogue_entry& entry = harmonics.entries()[size_t(group * 62 + row - 1)];
                // Example: group 1, row 2 gives 30401 + 128 + 2 = 30531, the "IY Harmonic-1" cell
                // in the built-rows data. The groups start 128 apart, past the 124 spanned by a
                // group's 62 two-register rows.
                const int register_number = 30401 + 128 * group + 2 * (row - 1);
                const QString name = QString("%1%2 Harmonic-%3")
                                         .arg(row % 2 == 1 ? 'V' : 'I')
                                         .arg(phases[group])
                                         .arg((row + 1) / 2);
                QCOMPARE(entry.register_number, QString::number(register_number));
                // The offset is the register number minus 30001, so 30401 gives 400.
                QCOMPARE(int(entry.register_offset), register_number - 30001);
                QCOMPARE(entry.list_name, name);
                QCOMPARE(entry.entry_row, row);
                // The value column of group g, as in the captions layout: 2, 6 and 10.
                QCOMPARE(entry.entry_column, 2 + 4 * group);
                QVERIFY(!entry.is_filler());
                // ua_index is -1 for every harmonic entry, consistent with the empty choice list.
                QCOMPARE(entry.ua_index, -1);
            }
        }
        QCOMPARE(harmonics.entries().front().list_name, QString("VR Harmonic-1"));
        QCOMPARE(harmonics.entries().back().list_name, QString("IB Harmonic-31"));
        // The last entry is group 2, row 62: 30401 + 256 + 122 = 30779.
        QCOMPARE(harmonics.entries().back().register_number, QString("30779"));
    }

    // Energy list: two groups, 20 and 14 entries at the consecutive even offsets
    // 0x0320 to 0x0362, four unnamed; no choice list.
    void energy_list_rows_and_fillers()
    {
        const register_catalogue& energy = long_energy_catalogue();
        // The row count is the longer group's length, 20.
        QCOMPARE(energy.row_count(), 20);
        QCOMPARE(energy.shape().group_lengths, (std::vector<int>{20, 14}));
        QCOMPARE(int(energy.entries().size()), 34);
        QVERIFY(energy.choice_list().empty());

        QList<QPair<int, int>> fillers;
        for (size_t p = 0; p < energy.entries().size(); ++p) {
            const catalogue_entry& entry = energy.entries()[p];
            // Offsets step by two with no gaps across both groups, so the last entry, p = 33, sits
            // at 0x0320 + 66 = 0x0362.
            QCOMPARE(int(entry.register_offset), 0x0320 + 2 * int(p));
            QCOMPARE(entry.entry_column, p < 20 ? 2 : 6);
            // Rows restart at 1 in the second group: p = 20 is row 1, p = 33 is row 14.
            QCOMPARE(entry.entry_row, p < 20 ? int(p) + 1 : int(p) - 19);
            QCOMPARE(entry.ua_index, -1);
            // An entry is a filler exactly when its name is "-"; the test checks this both ways
            // for every entry.
            QCOMPARE(entry.is_filler(), entry.list_name == "-");
            if (entry.is_filler())
                fillers << qMakePair(entry.entry_row, entry.entry_column);
        }
        // Registers 30811, 30823, 30835 and 30847.
        QCOMPARE(fillers, (QList<QPair<int, int>>{{6, 2}, {12, 2}, {18, 2}, {4, 6}}));
    }

    // The energy schedule's second read (28 registers from 30841) starts at
    // row 1 of value sub-item 6; its first read (40 registers from 30801) ends
    // at row 20 of sub-item 2.
    void energy_second_block_starts_at_row_1_of_sub_item_6()
    {
        const auto& entries = long_energy_catalogue().entries();
        // Entry 19 closes the first group. Forty registers from 30801 are 20 two-register entries,
        // ending at 30801 + 38 = 30839.
        const catalogue_entry& last_of_first = entries[19];
        QCOMPARE(last_of_first.register_number, QString("30839"));
        QCOMPARE(last_of_first.entry_row, 20);
        QCOMPARE(last_of_first.entry_column, 2);
        // Entry 20 opens the second group. It is the first register of the 28-register read, which
        // ends with entry 33 at 30867.
        const catalogue_entry& first_of_second = entries[20];
        QCOMPARE(first_of_second.register_number, QString("30841"));
        QCOMPARE(first_of_second.entry_row, 1);
        QCOMPARE(first_of_second.entry_column, 6);
        QCOMPARE(first_of_second.list_name, QString("React Energy Cap OF Count on Update Rate"));
    }

    // The log opens a cycle at the list's first text and, once an hour has
    // passed, changes file after its last; both must stand exactly so, at the
    // first and last cell a cycle reads, and only there.
    void log_cycle_markers_data()
    {
        QTest::addColumn<List>("list");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("last_row");
        QTest::addColumn<int>("last_column");
        // The last row is each list's last group length: 35, 44, 62 and 14. Its column is 10 for
        // three-group lists and 6 for the energy list.
        QTest::newRow("family 2") << List::family_2 << "Volts1" << "Relay Output 2 Status" << 35 << 10;
        QTest::newRow("DR62XX") << List::family_DR62XX << "Volts1" << "Timer 2 No. of Cycles" << 44 << 10;
        QTest::newRow("harmonics") << List::harmonics << "VR Harmonic-1" << "IB Harmonic-31" << 62 << 10;
        QTest::newRow("energy") << List::energy << "Active Energy Import" << "Old Appaent Energy" << 14 << 6;
    }
    void log_cycle_markers()
    {
        QFETCH(List, list);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, last_row);
        QFETCH(int, last_column);
        // Entries run from group 0, row 1, to the last group's last row, so front and back are the
        // first and last cells a cycle reads.
        const auto& entries = catalogue_for(list).entries();
        QCOMPARE(entries.front().list_name, first);
        QCOMPARE(entries.front().entry_row, 1);
        QCOMPARE(entries.front().entry_column, 2);
        QCOMPARE(entries.back().list_name, last);
        QCOMPARE(entries.back().entry_row, last_row);
        QCOMPARE(entries.back().entry_column, last_column);
        // Each marker text must occur exactly once, so a match on the text can only ever be that
        // one cell.
        int first_count = 0;
        int last_count = 0;
        for (const catalogue_entry& entry : entries) {
            first_count += entry.list_name == first;
            last_count += entry.list_name == last;
        }
        QCOMPARE(first_count, 1);
        QCOMPARE(last_count, 1);
    }

    // "Relay Output 2 Status" ends a cycle for code 120 but not for DR62XX,
    // where it stands in group 2, row 65.
    void relay_output_2_status_is_mid_list_in_DR62XX()
    {
        const auto& entries = family_DR62XX_catalogue().entries();
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [](const catalogue_entry& e) { return e.list_name == "Relay Output 2 Status"; });
        QVERIFY(it != entries.end());
        // 30269 is the same register that ends family 2 (row 35, column 10). Here it falls in
        // group 2.
        QCOMPARE(it->register_number, QString("30269"));
        QCOMPARE(it->entry_row, 65);
        QCOMPARE(it->entry_column, 6);
        // Compares addresses rather than names to show this entry is not the list's last.
        QVERIFY(&*it != &entries.back());
    }

    void built_list_shape_data()
    {
        QTest::addColumn<List>("list");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("group_lengths");
        // The row count is the longest group. Group lengths list where each group's cells stop.
        QTest::newRow("ListView1, code 120") << List::family_2 << three_group_captions << 50 << QList<int>{50, 50, 35};
        QTest::newRow("ListView1, codes 200-240")
            << List::family_DR62XX << three_group_captions << 70 << QList<int>{70, 70, 44};
        QTest::newRow("ListView3") << List::harmonics << three_group_captions << 62 << QList<int>{62, 62, 62};
        // The energy list has two groups, hence its 8 captions.
        QTest::newRow("ListView4") << List::energy << two_group_captions << 20 << QList<int>{20, 14};
    }
    // Headers, row count, every value and spacer cell empty, a group's cells
    // empty below its last row, and polling held until CONNECT.
    void built_list_shape()
    {
        QFETCH(List, list);
        QFETCH(QStringList, captions);
        QFETCH(int, rows);
        QFETCH(QList<int>, group_lengths);

        // Polling is switched on before building, so the check after the build shows the builder
        // itself turns it off.
        window->poller().set_polling_enabled(true);
        ReportList* view = build(*window, list);
        // Every builder leaves polling off; the comment above ties re-enabling to CONNECT.
        QCOMPARE(window->poller().polling_enabled(), false);

        QCOMPARE(view->columnCount(), int(captions.size()));
        for (int column = 0; column < view->columnCount(); ++column)
            QCOMPARE(view->headerItem()->text(column), captions[column]);
        // Rows are addressed from 1 to itemCount in text(row, column), matching entry_row in the
        // catalogue.
        QCOMPARE(view->itemCount(), rows);
        for (int row = 1; row <= rows; ++row) {
            // Spacer columns 3 and 7 stay empty on every row, including the energy list's trailing
            // spacer.
            QCOMPARE(view->text(row, 3), QString());
            QCOMPARE(view->text(row, 7), QString());
            for (int group = 0; group < int(group_lengths.size()); ++group) {
                // Value cells start empty whether or not the row exists in that group.
                const int value = 2 + 4 * group;
                QCOMPARE(view->text(row, value), QString());
                // Past a group's length, its register and name cells are empty too. Family 2 group
                // 2, rows 36 to 50, is an example.
                if (row > group_lengths[group]) {
                    QCOMPARE(view->text(row, value - 2), QString());
                    QCOMPARE(view->text(row, value - 1), QString());
                } else {
                    // Within a group's length, register and name are both set. Fillers count too,
                    // since they show their register and the name "-".
                    QVERIFY(!view->text(row, value - 2).isEmpty());
                    QVERIFY(!view->text(row, value - 1).isEmpty());
                }
            }
        }
    }

    // Whole rows, cell by cell (item text, then sub-items 1 to 10).
    void built_list_rows_data()
    {
        QTest::addColumn<List>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("cells");
        // Family 2 groups start at 30001, 30101 and 30201: 50 two-register rows put them 100
        // apart.
        QTest::newRow("120 row 1") << List::family_2 << 1
                                   << QStringList{"30001", "Volts1", "", "", "30101", "VA Demand(Utility / Gen)",
                                                  "", "", "30201", "V L1-2 (Cal.)", ""};
        // The filler still shows its register, 30223 (offset 0x00DE), with "-" as its name.
        QTest::newRow("120 row 12, the filler") << List::family_2 << 12
                                                << QStringList{"30023", "VA3", "", "", "30123", "Gen VARh",
                                                               "", "", "30223", "-", ""};
        QTest::newRow("120 row 35") << List::family_2 << 35
                                    << QStringList{"30069", "Phase Angle Sum", "", "", "30169",
                                                   "Old Wh Utility Overflow count", "", "", "30269",
                                                   "Relay Output 2 Status", ""};
        // Group 2 (columns 8 to 10) ends at row 35, so every group-2 cell is empty from row 36 on.
        QTest::newRow("120 row 36") << List::family_2 << 36
                                    << QStringList{"30071", "Frequency", "", "", "30171", "Old Wh Utillity", "",
                                                   "", "", "", ""};
        QTest::newRow("120 row 47, trailing blank")
            << List::family_2 << 47
            << QStringList{"30093", "Old W Max Demand (Utility) ", "", "", "30193", "VAMax Demand (Gen)",
                           "", "", "", "", ""};
        QTest::newRow("120 row 50") << List::family_2 << 50
                                    << QStringList{"30099", "Old A Utility Max Demand(Gen)", "", "", "30199",
                                                   "Old AMax Demand (Gen)", "", "", "", "", ""};
        // DR62XX groups start at 30001, 30141 and 30281: 70 rows put them 140 apart.
        QTest::newRow("200 row 1") << List::family_DR62XX << 1
                                   << QStringList{"30001", "Volts1", "", "", "30141", "System Max Currrent", "",
                                                  "", "30281", "Old A Max Demand", ""};
        QTest::newRow("200 row 44") << List::family_DR62XX << 44
                                    << QStringList{"30087", "W Max Demand (Import)", "", "", "30227", "Run Hour",
                                                   "", "", "30367", "Timer 2 No. of Cycles", ""};
        QTest::newRow("200 row 45") << List::family_DR62XX << 45
                                    << QStringList{"30089", "W Demand (Export)", "", "", "30229", "On Hour", "",
                                                   "", "", "", ""};
        // Row 65 holds a group-0 filler at 30129 and register 30269 in group 1.
        QTest::newRow("200 row 65") << List::family_DR62XX << 65
                                    << QStringList{"30129", "-", "", "", "30269", "Relay Output 2 Status", "",
                                                   "", "", "", ""};
        QTest::newRow("200 row 69, trailing blank")
            << List::family_DR62XX << 69
            << QStringList{"30137", "RPM ", "", "", "30277", "Old VAr Max Demand (Ind)", "", "", "", "", ""};
        QTest::newRow("200 row 70") << List::family_DR62XX << 70
                                    << QStringList{"30139", "Impulse Rate", "", "", "30279", "Old VA Max Demand",
                                                   "", "", "", "", ""};
        // Harmonic groups start 128 registers apart: 30401, 30529, 30657.
        QTest::newRow("harmonics row 1") << List::harmonics << 1
                                         << QStringList{"30401", "VR Harmonic-1", "", "", "30529", "VY Harmonic-1",
                                                        "", "", "30657", "VB Harmonic-1", ""};
        QTest::newRow("harmonics row 2") << List::harmonics << 2
                                         << QStringList{"30403", "IR Harmonic-1", "", "", "30531", "IY Harmonic-1",
                                                        "", "", "30659", "IB Harmonic-1", ""};
        QTest::newRow("harmonics row 61") << List::harmonics << 61
                                          << QStringList{"30521", "VR Harmonic-31", "", "", "30649",
                                                         "VY Harmonic-31", "", "", "30777", "VB Harmonic-31", ""};
        QTest::newRow("harmonics row 62") << List::harmonics << 62
                                          << QStringList{"30523", "IR Harmonic-31", "", "", "30651",
                                                         "IY Harmonic-31", "", "", "30779", "IB Harmonic-31", ""};
        QTest::newRow("energy row 1") << List::energy << 1
                                      << QStringList{"30801", "Active Energy Import", "", "", "30841",
                                                     "React Energy Cap OF Count on Update Rate", "", ""};
        QTest::newRow("energy row 4") << List::energy << 4
                                      << QStringList{"30807", "Reactive Energy Inductive", "", "", "30847", "-",
                                                     "", ""};
        QTest::newRow("energy row 14") << List::energy << 14
                                       << QStringList{"30827", "Active Energy Exp on Update Rate", "", "", "30867",
                                                      "Old Appaent Energy", "", ""};
        // The energy list's second group stops at row 14, so row 15 has only first-group cells.
        QTest::newRow("energy row 15") << List::energy << 15
                                       << QStringList{"30829", "Reactive Energy Cap on Update Rate", "", "", "",
                                                      "", "", ""};
        QTest::newRow("energy row 18") << List::energy << 18
                                       << QStringList{"30835", "-", "", "", "", "", "", ""};
        QTest::newRow("energy row 20") << List::energy << 20
                                       << QStringList{"30839", "Act Energy Exp OF Count on Update Rate", "", "", "",
                                                      "", "", ""};
    }
    void built_list_rows()
    {
        QFETCH(List, list);
        QFETCH(int, row);
        QFETCH(QStringList, cells);
        // Each data row builds into a fresh window, so the view holds only this list.
        const ReportList* view = build(*window, list);
        QCOMPARE(row_cells(*view, row), cells);
    }

    // "Wh Gen" names three registers of family 2, each with its own cell.
    void repeated_names_are_told_apart_by_register()
    {
        const ReportList* view = build(*window, List::family_2);
        // Row 38 of group 0 is 30001 + 2 × 37 = 30075. Row 8 of group 1 is 30101 + 14 = 30115. Row
        // 17 of group 2 is 30201 + 32 = 30233.
        QCOMPARE(view->text(38, 0), QString("30075"));
        QCOMPARE(view->text(38, 1), QString("Wh Gen"));
        QCOMPARE(view->text(8, 4), QString("30115"));
        QCOMPARE(view->text(8, 5), QString("Wh Gen"));
        QCOMPARE(view->text(17, 8), QString("30233"));
        QCOMPARE(view->text(17, 9), QString("Wh Gen"));
    }

    // items is the size of the family's choice list. Family 2 has 134: its 135 cells (50 + 50 +
    // 35) less the filler at 0x00DE. DR62XX offers 137 of its 184 cells.
    void two_half_fill_data()
    {
        QTest::addColumn<List>("list");
        QTest::addColumn<int>("items");
        QTest::addColumn<sample_texts>("samples");
        // Each text ends with the entry's offset. Index 110 is 0x00DC and index 111 jumps to
        // 0x00E0, skipping the filler 0x00DE.
        QTest::newRow("code 120") << List::family_2 << 134
                                  << sample_texts{{0, "Volts 1 - 0x0000"},
                                                        {38, "Utility VARh  - 0x004C"},
                                                        {80, "U VArh OFC on update rate-0x00A0"},
                                                        {82, "VAh U OFC on update rate -0x00A4"},
                                                        {110, "System Current THD(%) - 0x00DC"},
                                                        {111, "I neutral - 0x00E0"},
                                                        {132, "Relay Output 1 Status   - 0x010A"},
                                                        {133, "Relay Output 2 Status  - 0x010C"}};
        // Index 66 (0x008A) ends the first group. Index 67 (0x008C) starts the second and index
        // 114 (0x0118) the third, as in the DR62XX runs table.
        QTest::newRow("codes 200-240") << List::family_DR62XX << 137
                                       << sample_texts{{0, "Volts 1 - 0x0000"},
                                                             {38, "Capacitive  VARh  - 0x004C"},
                                                             {39, "Inductive  VARh - 0x004E"},
                                                             {66, "Impulse Rate - 0x008A"},
                                                             {67, "System Max Currrent - 0x008C"},
                                                             {76, "C VArh OFC on update rate -0x00A0"},
                                                             {113, "Old VA Max Demand - 0x0116"},
                                                             {114, "Old A Max Demand - 0x0118"},
                                                             {124, "Tempreture  - 0x0150"},
                                                             {136, "Timer 2 No. of Cycles  - 0x016E"}};
    }
    // Both halves, run over drop-downs that held something and had a
    // selection, twice in a row: every drop-down holds the list once, in
    // order, with nothing selected.
    void two_half_fill()
    {
        QFETCH(List, list);
        QFETCH(int, items);
        QFETCH(sample_texts, samples);
        // A stale entry is added and selected first, so the test can show the fill both empties
        // each drop-down and clears its selection.
        for (DropDown* combo : window->Combo) {
            combo->addEntry("stale");
            combo->setListIndex(0);
        }
        const fill_halves fill = fill_of(list);
        // Running both halves twice shows a second fill replaces the items rather than adding to
        // them.
        for (int run = 0; run < 2; ++run) {
            (window.get()->*fill.first)();
            (window.get()->*fill.second)();
        }
        const auto& choices = catalogue_for(list).choice_list();
        QCOMPARE(int(choices.size()), items);
        // Combo holds twenty drop-downs; halves_alone indexes them 0 to 19.
        for (DropDown* combo : window->Combo) {
            QCOMPARE(combo->count(), items);
            // -1 means no item is selected.
            QCOMPARE(combo->listIndex(), -1);
            for (int i = 0; i < items; ++i)
                QCOMPARE(combo->itemText(i), choices[size_t(i)]->ua_text);
            for (auto it = samples.cbegin(); it != samples.cend(); ++it)
                QCOMPARE(combo->itemText(it.key()), it.value());
        }
    }

    // The first half alone empties all twenty and fills Combo2..Combo11; the
    // second half alone clears nothing and fills Combo12..Combo21 only.
    void halves_alone()
    {
        // This runs on two_half_fill_data; the samples column is not read.
        QFETCH(List, list);
        QFETCH(int, items);
        const fill_halves fill = fill_of(list);
        // The stale entry in each drop-down shows that the first half clears all twenty, including
        // the ten it does not fill.
        for (DropDown* combo : window->Combo)
            combo->addEntry("stale");
        (window.get()->*fill.first)();
        // Indices 0 to 9 are Combo2 to Combo11; 10 to 19 are Combo12 to Combo21.
        for (size_t k = 0; k < 20; ++k)
            QCOMPARE(window->Combo[k]->count(), k < 10 ? items : 0);
        (window.get()->*fill.second)();
        (window.get()->*fill.second)();
        // Running the second half twice without the first leaves the last ten with two full
        // copies, since that half appends without clearing.
        for (size_t k = 0; k < 20; ++k)
            QCOMPARE(window->Combo[k]->count(), k < 10 ? items : 2 * items);
        // The item at index items repeats item 0, which shows the second copy was appended in the
        // same order.
        QCOMPARE(window->Combo[19]->itemText(items), window->Combo[19]->itemText(0));
    }
    void halves_alone_data() { two_half_fill_data(); }

    // Family 2: position p is offset 2p up to p = 110 and 2p + 2 after the
    // filler 0x00DE; the cell of offset o is row (o/2 mod 50) + 1, sub-item
    // 2 + 4 (o/2 div 50). Both maps agree, and round-trip.
    void family_2_maps_follow_the_offset_rule()
    {
        // Positions 0 to 133 are the 134 choices of family 2.
        for (int p = 0; p <= 133; ++p) {
            // Example: p = 110 gives 220 (0x00DC). p = 111 gives 224 (0x00E0), past the filler at
            // 0x00DE.
            const int offset = p <= 110 ? 2 * p : 2 * p + 2;
            // n counts two-register rows from the start. For p = 111, n = 112, giving row 112 mod
            // 50 + 1 = 13 and column 2 + 4 × 2 = 10.
            const int n = offset / 2;
            // The cell fields are zeroed before each call, so the values seen afterwards were
            // written by that map call.
            window->value_row = 0;
            window->value_column = 0;
            QCOMPARE(int(window->get_3x_register_address_2(int16_t(p))), offset);
            QCOMPARE(int(window->value_row), n % 50 + 1);
            QCOMPARE(int(window->value_column), 2 + 4 * (n / 50));
            window->value_row = 0;
            window->value_column = 0;
            // The reverse map must give back p from the same offset and set the same cell.
            QCOMPARE(int(window->get_3x_combo_address_2(int16_t(offset))), p);
            QCOMPARE(int(window->value_row), n % 50 + 1);
            QCOMPARE(int(window->value_column), 2 + 4 * (n / 50));
        }
    }

    // DR62XX: the map by runs of consecutive indices, offsets and rows.
    void DR62XX_maps_follow_the_runs()
    {
        // Within a run, offsets step by two while the index and the row each step by one.
        struct run { int first_offset, last_offset, first_index, column, first_row; };
        // Example: the first run covers 0x0000 to 0x0050, 41 entries at indices 0 to 40. The next
        // run starts at index 41 at 0x0054, skipping 0x0052, whose row 42 is passed over as
        // first_row 43 shows. Column 6 row 1 is offset 0x008C, 70 rows in.
        const run runs[] = {
            {0x0000, 0x0050, 0, 2, 1},    {0x0054, 0x007E, 41, 2, 43},  {0x0084, 0x008A, 63, 2, 67},
            {0x008C, 0x0098, 67, 6, 1},   {0x009C, 0x00A4, 74, 6, 9},   {0x00A8, 0x00BA, 79, 6, 15},
            {0x00C8, 0x00DC, 89, 6, 31},  {0x00E0, 0x00E6, 100, 6, 43}, {0x00FA, 0x00FA, 104, 6, 56},
            {0x00FE, 0x00FE, 105, 6, 58}, {0x0106, 0x0106, 106, 6, 62}, {0x010A, 0x0116, 107, 6, 64},
            {0x0118, 0x0118, 114, 10, 1}, {0x0124, 0x0132, 115, 10, 7}, {0x014C, 0x014C, 123, 10, 27},
            {0x0150, 0x0150, 124, 10, 29}, {0x0158, 0x016E, 125, 10, 33},
        };
        // covered counts every index visited across all runs.
        int covered = 0;
        for (const run& r : runs) {
            for (int k = 0; r.first_offset + 2 * k <= r.last_offset; ++k, ++covered) {
                const int index = r.first_index + k;
                const int offset = r.first_offset + 2 * k;
                window->value_row = 0;
                window->value_column = 0;
                QCOMPARE(int(window->get_3x_register_address_DRXX(int16_t(index))), offset);
                QCOMPARE(int(window->value_row), r.first_row + k);
                QCOMPARE(int(window->value_column), r.column);
                window->value_row = 0;
                window->value_column = 0;
                QCOMPARE(int(window->get_3x_combo_address_DRXX(int16_t(offset))), index);
                QCOMPARE(int(window->value_row), r.first_row + k);
                QCOMPARE(int(window->value_column), r.column);
            }
        }
        // 137 matches the DR62XX choice count, so the runs account for every index.
        QCOMPARE(covered, 137);
    }

    // Inputs without a case give 0 and leave the cell of the call before.
    void map_misses_data()
    {
        QTest::addColumn<List>("family");
        QTest::addColumn<bool>("to_index");
        QTest::addColumn<int>("input");
        // 134 is one past family 2's last index, 133.
        QTest::newRow("2: position 134") << List::family_2 << false << 134;
        QTest::newRow("2: position -1") << List::family_2 << false << -1;
        QTest::newRow("2: position 32767") << List::family_2 << false << 32767;
        // The filler offset 0x00DE has no index, nor do the odd offsets beside it.
        QTest::newRow("2: filler 0x00DE") << List::family_2 << true << 0x00DE;
        QTest::newRow("2: odd 0x00DD") << List::family_2 << true << 0x00DD;
        QTest::newRow("2: odd 0x00DF") << List::family_2 << true << 0x00DF;
        // 0x010E is one past the last family 2 offset, 0x010C.
        QTest::newRow("2: past the list 0x010E") << List::family_2 << true << 0x010E;
        QTest::newRow("2: negative") << List::family_2 << true << -2;
        // 137 is one past DR62XX's last index, 136.
        QTest::newRow("DRXX: index 137") << List::family_DR62XX << false << 137;
        QTest::newRow("DRXX: index 200") << List::family_DR62XX << false << 200;
        QTest::newRow("DRXX: index -1") << List::family_DR62XX << false << -1;
        // 0x0052 and 0x00F6 fall in gaps between the runs.
        QTest::newRow("DRXX: filler 0x0052") << List::family_DR62XX << true << 0x0052;
        QTest::newRow("DRXX: filler 0x00F6") << List::family_DR62XX << true << 0x00F6;
        QTest::newRow("DRXX: odd 0x0001") << List::family_DR62XX << true << 0x0001;
        QTest::newRow("DRXX: past the list 0x0170") << List::family_DR62XX << true << 0x0170;
        // Energy list offsets are not part of the DR62XX maps.
        QTest::newRow("DRXX: energy register 0x0320") << List::family_DR62XX << true << 0x0320;
    }
    void map_misses()
    {
        QFETCH(List, family);
        QFETCH(bool, to_index);
        QFETCH(int, input);
        // Index 5 is offset 0x000A in both families, the cell at row 6, sub-item 2. The miss that
        // follows must leave those values in place.
        QCOMPARE(call_map(*window, family, false, 5), 0x000A);   // a hit first: row 6, sub-item 2
        // A miss returns 0, like a hit on index 0 or offset 0, so only the untouched cell fields
        // set a miss apart.
        QCOMPARE(call_map(*window, family, to_index, input), 0);
        QCOMPARE(int(window->value_row), 6);
        QCOMPARE(int(window->value_column), 2);
    }

    // Every 16-bit input: a hit is exactly a named entry of the family, and
    // anything else gives 0 without touching the cell fields.
    void maps_over_every_16_bit_input_data()
    {
        QTest::addColumn<List>("family");
        QTest::newRow("family 2") << List::family_2;
        QTest::newRow("DR62XX") << List::family_DR62XX;
    }
    void maps_over_every_16_bit_input()
    {
        QFETCH(List, family);
        // The named offsets are those of the choice list, the entries a drop-down can show.
        const auto& choices = catalogue_for(family).choice_list();
        QSet<int> named_offsets;
        for (const catalogue_entry* entry : choices)
            named_offsets.insert(entry->register_offset);
        // Every int16_t value is tried in both directions, 65536 inputs with two calls each.
        for (int input = -32768; input <= 32767; ++input) {
            // 99 is neither a row (at most 70) nor a value column (2, 6 or 10), so any write by
            // the map shows.
            window->value_row = 99;
            window->value_column = 99;
            const int offset = call_map(*window, family, false, input);
            // Index to offset hits exactly for 0 to choices.size() - 1, and the hit gives that
            // choice's offset and cell.
            if (input >= 0 && input < int(choices.size())) {
                QCOMPARE(offset, int(choices[size_t(input)]->register_offset));
                QCOMPARE(int(window->value_row), choices[size_t(input)]->entry_row);
                QCOMPARE(int(window->value_column), choices[size_t(input)]->entry_column);
            } else {
                QCOMPARE(offset, 0);
                QCOMPARE(int(window->value_row), 99);
                QCOMPARE(int(window->value_column), 99);
            }
            window->value_row = 99;
            window->value_column = 99;
            const int index = call_map(*window, family, true, input);
            // Offset to index hits exactly on a named offset, and the index it returns leads back
            // to that same offset.
            if (named_offsets.contains(input)) {
                QCOMPARE(int(choices[size_t(index)]->register_offset), input);
                QCOMPARE(int(window->value_row), choices[size_t(index)]->entry_row);
                QCOMPARE(int(window->value_column), choices[size_t(index)]->entry_column);
            } else {
                QCOMPARE(index, 0);
                QCOMPARE(int(window->value_row), 99);
                QCOMPARE(int(window->value_column), 99);
            }
        }
    }
};

// QTEST_MAIN supplies main, creates the application and runs every private slot; the .moc include
// is needed because this Q_OBJECT class is defined in the .cpp.
QTEST_MAIN(TestCatalogueLists2)
#include "test_catalogue_lists_2.moc"
