// Invariants of every register catalogue (the five 3x families, the harmonics
// list and the long-format energy list), the measurement-list build and the
// choice-list fill, plus the texts of family_base, family_NewQM and family_1.
#include <QHeaderView>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <limits>
#include <set>

#include "catalogue/register_catalogue.h"
#include "meter_link/meter_types.h"
#include "modbus/modbus_frames.h"
#include "platform/controls.h"
#include "platform/report_list.h"

namespace {

// One row of expected figures per catalogue; every data-driven test reads its row through the list
// index fetched from its data row, so any change to a catalogue must be mirrored here.
struct list_facts {
    // Row name given to QTest::newRow, so a failure reports the catalogue by this text.
    const char* tag;
    // Returns the catalogue by reference; family_of_codes compares addresses, so each call must
    // hand back the same object.
    const register_catalogue& (*catalogue)();
    // Number of list rows, the length of the longest group; list_build_cells expects the built
    // view to hold exactly this many items.
    int rows;
    // Entries per column group, left to right; group g puts its values in column 4g + 2, and the
    // lengths sum to entries.
    std::vector<int> groups;
    // All entries, fillers included, e.g. family_1: 50 + 50 + 35 = 135.
    int entries;
    // Entries named "-"; they take no choice index, so family_1 keeps 135 - 25 = 110 choices.
    int fillers;
    int choices;          // items of the user-assignable choice list
    // When true, maps_invert_each_other also requires every named offset and every choice index to
    // fit in 0..255.
    bool byte_maps;       // the main window's maps take and return a Byte
    // List name expected at row 1, column 2, and nowhere else in the catalogue.
    const char* first_name;
    // List name of the last entry, which must likewise occur only once.
    const char* last_name;
};

// The order matters: family_of_codes reads all_lists[int(family)], so the first five rows must
// follow the meter_family numbering, and hand-written data rows name lists by index (0 base, 1
// NewQM, 2 family_1, 3 family_2, 5 harmonics, 6 long_energy).
const list_facts all_lists[] = {
    {"family_base", family_base_catalogue, 27, {27, 27, 15}, 69, 0, 69, true, "Volts1", "No. Of Interrupts"},
    {"family_NewQM", family_NewQM_catalogue, 27, {27, 27, 26}, 80, 0, 80, true, "Volts1", "No. Of Interrupts"},
    {"family_1", family_1_catalogue, 50, {50, 50, 35}, 135, 25, 110, false, "Volts1", "Relay Output 2 Status"},
    {"family_2", family_2_catalogue, 50, {50, 50, 35}, 135, 1, 134, false, "Volts1", "Relay Output 2 Status"},
    {"family_DR62XX", family_DR62XX_catalogue, 70, {70, 70, 44}, 184, 47, 137, false, "Volts1",
     "Timer 2 No. of Cycles"},
    {"harmonics", harmonics_catalogue, 62, {62, 62, 62}, 186, 0, 0, false, "VR Harmonic-1", "IB Harmonic-31"},
    {"long_energy", long_energy_catalogue, 20, {20, 14}, 34, 4, 0, false, "Active Energy Import",
     "Old Appaent Energy"},
};

// Indexes all_lists directly; callers pass an index from add_every_list or a data row, always
// within 0 to 6.
const list_facts& facts(int list) { return all_lists[list]; }

// One data row per catalogue, so each test paired with this _data function runs seven times.
void add_every_list()
{
    QTest::addColumn<int>("list");
    for (int i = 0; i < int(std::size(all_lists)); ++i)
        QTest::newRow(all_lists[i].tag) << i;
}

// Formats an offset the way choice texts end; only the digits are uppercased, so the prefix stays
// "0x": 76 gives "0x004C".
QString hex4(int offset) { return QStringLiteral("0x") + QStringLiteral("%1").arg(offset, 4, 16, QLatin1Char('0')).toUpper(); }

// The name part of a choice-list text: everything before the separator and "0x....".
QString name_part(const QString& ua_text)
{
    // The lazy capture stops at the first point where blanks, a hyphen, blanks and four hex digits
    // can finish the text, so blanks before the hyphen go to the separator: "Capacitive  VARh  -
    // 0x004C" yields "Capacitive  VARh". A text that misses the form yields an empty string, which
    // callers treat as failure.
    static const QRegularExpression form(QStringLiteral("^(.*?)\\s*-\\s*0x[0-9A-F]{4}$"));
    const auto match = form.match(ua_text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The separator between the name part and "0x....".
QString separator(const QString& ua_text)
{
    // Because the prefix is lazy, the group starts at the first blank of the run before the
    // hyphen: "Old W Max DMD(Export)   - 0x005E" gives "   - ", and "C VArh OFC on update rate
    // -0x00A0" gives " -".
    static const QRegularExpression form(QStringLiteral("^.*?(\\s*-\\s*)0x[0-9A-F]{4}$"));
    const auto match = form.match(ua_text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Linear search by row and value column; a reference cannot signal a miss, so qFatal ends the run
// when no entry sits there.
const catalogue_entry& entry_at(const register_catalogue& catalogue, int row, int column)
{
    for (const catalogue_entry& entry : catalogue.entries())
        if (entry.entry_row == row && entry.entry_column == column)
            return entry;
    qFatal("no entry at row %d, column %d", row, column);
}

// View width in pixels; each expected column width is this divided by a divisor, truncated.
constexpr int list_width = 1000;

} // namespace

// Checks the built-in catalogues, the family lookup, the list and choice-control fills, and one
// hand-made table; most slots have a _data companion that feeds the list index.
class TestCatalogueInvariants : public QObject {
    Q_OBJECT

private slots:
    void shape_data() { add_every_list(); }
    void shape();
    void cells_follow_list_order_data() { add_every_list(); }
    void cells_follow_list_order();
    void offsets_and_register_numbers_data() { add_every_list(); }
    void offsets_and_register_numbers();
    void choice_list_is_the_named_entries_data() { add_every_list(); }
    void choice_list_is_the_named_entries();
    void first_and_last_names_data() { add_every_list(); }
    void first_and_last_names();
    void maps_invert_each_other_data() { add_every_list(); }
    void maps_invert_each_other();
    void maps_miss_without_touching_the_cell_data() { add_every_list(); }
    void maps_miss_without_touching_the_cell();

    void family_of_codes_data();
    void family_of_codes();
    void DR62XX_family_over_every_code();

    void families_1_and_2_share_the_register_layout_data();
    void families_1_and_2_share_the_register_layout();
    void family_1_fillers();
    void offsets_missing_from_base_and_NewQM();
    void choice_texts_data();
    void choice_texts();
    void list_names_data();
    void list_names();
    void regular_separators_of_base_and_NewQM_data();
    void regular_separators_of_base_and_NewQM();
    void family_1_separators();
    void choice_names_differ_from_list_names_data();
    void choice_names_differ_from_list_names();
    void NewQM_list_names_differ_from_base();
    void register_maps_edge_cases_data();
    void register_maps_edge_cases();

    void list_build_headers_data();
    void list_build_headers();
    void list_build_cells_data() { add_every_list(); }
    void list_build_cells();
    void list_build_sample_rows_data();
    void list_build_sample_rows();
    void list_rebuild_adds_headers_and_replaces_rows();

    void choice_fill_data();
    void choice_fill();

    void malformed_table_is_refused();
};

// Compares the counts in all_lists with the catalogue and requires filler status to match a list
// name of "-" exactly.
void TestCatalogueInvariants::shape()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    QCOMPARE(catalogue.row_count(), facts(list).rows);
    QCOMPARE(catalogue.shape().group_lengths, facts(list).groups);
    QCOMPARE(int(catalogue.entries().size()), facts(list).entries);
    const auto fillers = std::count_if(catalogue.entries().begin(), catalogue.entries().end(),
                                       [](const catalogue_entry& e) { return e.is_filler(); });
    QCOMPARE(int(fillers), facts(list).fillers);
    QCOMPARE(int(catalogue.choice_list().size()), facts(list).choices);
    // An entry named "-" that is_filler does not count as a filler, or the reverse, fails here.
    for (const catalogue_entry& entry : catalogue.entries())
        QCOMPARE(entry.is_filler(), entry.list_name == QLatin1String("-"));
}

void TestCatalogueInvariants::cells_follow_list_order()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    const std::vector<int>& groups = facts(list).groups;
    // Group g runs from row 1 to its length, then group g + 1 starts at row 1.
    size_t position = 0;
    for (size_t g = 0; g < groups.size(); ++g)
        for (int row = 1; row <= groups[g]; ++row, ++position) {
            const catalogue_entry& entry = catalogue.entries().at(position);
            QCOMPARE(entry.entry_row, row);
            // E.g. the third group (g = 2) puts values in column 10, its register number in 8 and
            // its name in 9.
            QCOMPARE(entry.entry_column, int(4 * g + 2));
        }
    // No entries may follow the last group, so the group lengths account for every entry.
    QCOMPARE(position, catalogue.entries().size());
}

void TestCatalogueInvariants::offsets_and_register_numbers()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    // Starts below zero so offset 0x0000 passes the strictly-increasing check.
    int previous = -1;
    for (const catalogue_entry& entry : catalogue.entries()) {
        // Offsets are even and strictly ascending, which also rules out duplicates.
        QVERIFY2(entry.register_offset % 2 == 0, qPrintable(entry.register_number));
        QVERIFY2(entry.register_offset > previous, qPrintable(entry.register_number));
        previous = entry.register_offset;
        // The register number is 30001 plus the offset in decimal, e.g. 0x0034 = 52 gives "30053";
        // the size check keeps it at five digits.
        QCOMPARE(entry.register_number, QString::number(30001 + entry.register_offset));
        QCOMPARE(entry.register_number.size(), 5);
    }
}

void TestCatalogueInvariants::choice_list_is_the_named_entries()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    // Lists with no choice list (harmonics, long_energy) must leave even their named entries at
    // index -1 with no text.
    const bool has_choice_list = facts(list).choices > 0;
    int next_index = 0;
    std::set<QString> texts;
    for (const catalogue_entry& entry : catalogue.entries()) {
        if (entry.is_filler() || !has_choice_list) {
            QCOMPARE(entry.ua_index, -1);
            QVERIFY(entry.ua_text.isEmpty());
            continue;
        }
        // Indices are handed out in entry order, skipping fillers, and choice_list must point at
        // this very entry.
        QCOMPARE(entry.ua_index, next_index);
        QCOMPARE(catalogue.choice_list().at(size_t(next_index)), &entry);
        ++next_index;
        // The offset closes every item, whatever separator stands before it.
        QVERIFY2(entry.ua_text.size() > 6, qPrintable(entry.ua_text));
        QCOMPARE(entry.ua_text.right(6), hex4(entry.register_offset));
        QVERIFY2(!name_part(entry.ua_text).isEmpty(), qPrintable(entry.ua_text));
        // The set rejects a repeated text, so no two items of one list read alike.
        QVERIFY2(texts.insert(entry.ua_text).second, qPrintable(entry.ua_text));
    }
    QCOMPARE(next_index, facts(list).choices);
}

void TestCatalogueInvariants::first_and_last_names()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    // front() and back() need a nonempty catalogue; every list here has entries.
    const catalogue_entry& first = catalogue.entries().front();
    QCOMPARE(first.list_name, QString::fromLatin1(facts(list).first_name));
    QCOMPARE(first.entry_row, 1);
    QCOMPARE(first.entry_column, 2);
    QCOMPARE(catalogue.entries().back().list_name, QString::fromLatin1(facts(list).last_name));
    // The log recognises a cycle's first and last value by these texts alone.
    for (const char* name : {facts(list).first_name, facts(list).last_name}) {
        // Each of the two names must occur exactly once.
        const auto count = std::count_if(catalogue.entries().begin(), catalogue.entries().end(),
                                         [name](const catalogue_entry& e) { return e.list_name == QLatin1String(name); });
        QCOMPARE(int(count), 1);
    }
}

// For every choice item, both maps must land on the same entry from either side and report its
// cell through the byte out-parameters.
void TestCatalogueInvariants::maps_invert_each_other()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    for (const catalogue_entry* entry : catalogue.choice_list()) {
        // Zeroed before each call so a value left by the previous entry cannot pass the
        // comparison.
        uint8_t row = 0, column = 0;
        QCOMPARE(map_index_to_offset(catalogue, entry->ua_index, row, column), int(entry->register_offset));
        QCOMPARE(int(row), entry->entry_row);
        QCOMPARE(int(column), entry->entry_column);
        row = column = 0;
        QCOMPARE(map_offset_to_index(catalogue, entry->register_offset, row, column), entry->ua_index);
        QCOMPARE(int(row), entry->entry_row);
        QCOMPARE(int(column), entry->entry_column);
        if (facts(list).byte_maps)
            QVERIFY(entry->register_offset <= 0xFF && entry->ua_index <= 0xFF);
    }
}

void TestCatalogueInvariants::maps_miss_without_touching_the_cell()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    // Offsets reachable from the choice list; every other offset, fillers included, must miss.
    std::set<int> named_offsets;
    for (const catalogue_entry* entry : catalogue.choice_list())
        named_offsets.insert(entry->register_offset);
    const int choices = int(catalogue.choice_list().size());
    // Arbitrary sentinels: a miss returns 0 and must leave them untouched, which is what tells it
    // apart from a hit on index 0 or offset 0x0000, since those return 0 too.
    constexpr uint8_t row_before = 77, column_before = 99;
    // Every 16-bit input, which covers every Byte input as well.
    for (int input = std::numeric_limits<int16_t>::min(); input <= std::numeric_limits<int16_t>::max(); ++input) {
        // Only indices outside 0..choices-1 are expected to miss; for the two lists with no choice
        // list that is every input.
        if (input < 0 || input >= choices) {
            uint8_t row = row_before, column = column_before;
            if (map_index_to_offset(catalogue, input, row, column) != 0 || row != row_before || column != column_before)
                QFAIL(qPrintable(QStringLiteral("index %1 is no miss").arg(input)));
        }
        // Checked apart from the index case because an index and an offset with the same value are
        // unrelated.
        if (!named_offsets.count(input)) {
            uint8_t row = row_before, column = column_before;
            if (map_offset_to_index(catalogue, input, row, column) != 0 || row != row_before || column != column_before)
                QFAIL(qPrintable(QStringLiteral("offset %1 is no miss").arg(input)));
        }
    }
}

void TestCatalogueInvariants::family_of_codes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("family");   // -1: no family
    const int none = -1;
    // Code 0 maps to family_base, so a link with no meter code yet still gets a catalogue.
    QTest::newRow("0 (no meter yet)") << 0 << int(meter_family::family_base);
    QTest::newRow("40") << 40 << int(meter_family::family_base);
    QTest::newRow("80") << 80 << int(meter_family::family_base);
    QTest::newRow("100") << 100 << int(meter_family::family_1);
    QTest::newRow("120") << 120 << int(meter_family::family_2);
    QTest::newRow("140") << 140 << int(meter_family::family_NewQM);
    QTest::newRow("180") << 180 << int(meter_family::family_NewQM);
    QTest::newRow("200") << 200 << int(meter_family::family_DR62XX);
    QTest::newRow("220") << 220 << int(meter_family::family_DR62XX);
    QTest::newRow("240") << 240 << int(meter_family::family_DR62XX);
    // Codes between the listed ones, here 81, 160 and 255, belong to no family.
    QTest::newRow("81") << 81 << none;
    QTest::newRow("160") << 160 << none;
    QTest::newRow("255") << 255 << none;
}

void TestCatalogueInvariants::family_of_codes()
{
    QFETCH(int, code);
    QFETCH(int, family);
    // An empty optional means no family; it is folded to -1 to compare with the data column.
    const std::optional<meter_family> found = family_of(code);
    QCOMPARE(found ? int(*found) : -1, family);
    if (found) {
        const register_catalogue& catalogue = catalogue_of(*found);
        // Relies on meter_family's numbering matching the order of all_lists.
        const list_facts& expected = all_lists[int(*found)];
        // The same address shows catalogue_of returns the one shared instance.
        QCOMPARE(&catalogue, &expected.catalogue());
    }
}

// The DR62XX meters were once named by their three codes wherever they differ:
// the family gives the same answer for every code a meter byte can hold.
void TestCatalogueInvariants::DR62XX_family_over_every_code()
{
    // Covers every value a meter byte can hold, so no other code can fall into the family or gain
    // harmonics pages.
    for (int code = 0; code <= 255; ++code) {
        const bool listed = code == 200 || code == 220 || code == 240;
        const QByteArray where = "code " + QByteArray::number(code);
        QVERIFY2(is_DR62XX_family(code) == listed, where);
        QVERIFY2(has_harmonics_pages(code) == listed, where);
        // The user-assignable map starts at 9500 for the three DR62XX codes and at 512 for every
        // other code.
        QVERIFY2(modbus::user_assignable_map_start(code) == (listed ? 9500 : 512), where);
    }
}

void TestCatalogueInvariants::families_1_and_2_share_the_register_layout_data()
{
    QTest::addColumn<int>("list");
    // Indices into all_lists for family_1 and family_2.
    QTest::newRow("family_1") << 2;
    QTest::newRow("family_2") << 3;
}

void TestCatalogueInvariants::families_1_and_2_share_the_register_layout()
{
    QFETCH(int, list);
    // Row r of group g holds offset 0x64 (g - 1) + 2 (r - 1): every even offset 0x0000 to 0x010C.
    for (const catalogue_entry& entry : facts(list).catalogue().entries()) {
        // Value columns 2, 6 and 10 give groups 0, 1 and 2; e.g. row 35, column 10: 0x64 * 2 + 2 *
        // 34 = 268 = 0x010C.
        const int group = (entry.entry_column - 2) / 4;
        QCOMPARE(int(entry.register_offset), 0x64 * group + 2 * (entry.entry_row - 1));
    }
    // The last entry closes the range, so nothing lies past 0x010C.
    QCOMPARE(int(facts(list).catalogue().entries().back().register_offset), 0x010C);
}

void TestCatalogueInvariants::family_1_fillers()
{
    // The 25 offsets named "-" in family_1: one in the first group, 11 in the second, 13 in the
    // third.
    const std::set<int> expected = {0x0052, 0x0080, 0x0082, 0x008A, 0x009A, 0x00A6, 0x00BC, 0x00BE, 0x00C0,
                                    0x00C2, 0x00C4, 0x00C6, 0x00DE, 0x00E8, 0x00EA, 0x00EC, 0x00EE, 0x00F0,
                                    0x00F2, 0x00F4, 0x00FC, 0x0100, 0x0102, 0x0104, 0x0108};
    std::set<int> fillers;
    for (const catalogue_entry& entry : family_1_catalogue().entries())
        if (entry.is_filler())
            fillers.insert(entry.register_offset);
    QCOMPARE(fillers, expected);
    // The choice list's groups: 0 to 48, 49 to 87, 88 to 109.
    QCOMPARE(family_1_catalogue().by_ua_index(48)->entry_column, 2);
    // The first group's 50 rows less the filler at 0x0052 leave 49 items (0 to 48); the second's
    // 50 less 11 fillers leave 39 (49 to 87); the third's 35 less 13 leave 22 (88 to 109).
    QCOMPARE(family_1_catalogue().by_ua_index(49)->entry_column, 6);
    QCOMPARE(family_1_catalogue().by_ua_index(87)->entry_column, 6);
    QCOMPARE(family_1_catalogue().by_ua_index(88)->entry_column, 10);
}

void TestCatalogueInvariants::offsets_missing_from_base_and_NewQM()
{
    // Gathers every offset, fillers included, so a filler offset counts as present.
    auto offsets_of = [](const register_catalogue& catalogue) {
        std::set<int> offsets;
        for (const catalogue_entry& entry : catalogue.entries())
            offsets.insert(entry.register_offset);
        return offsets;
    };
    // Adds every even offset from 'from' to 'to', both ends included.
    auto even_range = [](std::set<int>& into, int from, int to) {
        for (int offset = from; offset <= to; offset += 2)
            into.insert(offset);
    };
    std::set<int> base;
    // 46 + 4 + 2 + 2 + 11 + 4 = 69 offsets, the base entry count, with no fillers.
    even_range(base, 0x0000, 0x005A);
    even_range(base, 0x0064, 0x006A);
    even_range(base, 0x0084, 0x0086);
    even_range(base, 0x008C, 0x008E);
    even_range(base, 0x00C8, 0x00DC);
    even_range(base, 0x00E0, 0x00E6);
    QCOMPARE(offsets_of(family_base_catalogue()), base);

    std::set<int> newqm;
    // NewQM widens two ranges: 46 + 10 + 2 + 7 + 11 + 4 = 80 offsets.
    even_range(newqm, 0x0000, 0x005A);
    even_range(newqm, 0x0064, 0x0076);
    even_range(newqm, 0x0084, 0x0086);
    even_range(newqm, 0x008C, 0x0098);
    even_range(newqm, 0x00C8, 0x00DC);
    even_range(newqm, 0x00E0, 0x00E6);
    QCOMPARE(offsets_of(family_NewQM_catalogue()), newqm);
}

void TestCatalogueInvariants::choice_texts_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("ua_index");
    QTest::addColumn<QString>("text");
    // Each row gives the list index, the choice index and the exact text; blanks and spelling are
    // compared as stored.
    QTest::newRow("base first") << 0 << 0 << "Volts 1 - 0x0000";
    QTest::newRow("base W1") << 0 << 6 << "W1 - 0x000C";
    QTest::newRow("base VA sum") << 0 << 28 << "VA sum - 0x0038";
    QTest::newRow("base W Max demand") << 0 << 43 << "W Max demand(Import) - 0x0056";
    QTest::newRow("base gap") << 0 << 46 << "VA Demand - 0x0064";
    QTest::newRow("base Volts Ave min") << 0 << 51 << "Volts Ave min - 0x0086";
    QTest::newRow("base VL1-2") << 0 << 54 << "VL1-2(Cal.) - 0x00C8";
    QTest::newRow("base last") << 0 << 68 << "No. Of Interrupts - 0x00E6";
    QTest::newRow("NewQM first") << 1 << 0 << "Volts 1 - 0x0000";
    QTest::newRow("NewQM 45") << 1 << 45 << "W Max Demand(Export) - 0x005A";
    QTest::newRow("NewQM 46") << 1 << 46 << "VA Demand - 0x0064";
    QTest::newRow("NewQM unopened parenthesis") << 1 << 50 << "Imp Wh Overflow count) - 0x006C";
    QTest::newRow("NewQM 51") << 1 << 51 << "Exp Wh Overflow count) - 0x006E";
    QTest::newRow("NewQM 52") << 1 << 52 << "Imp VArh Overflow count - 0x0070";
    QTest::newRow("NewQM 60") << 1 << 60 << "Imp Wh on Update rate - 0x0090";
    QTest::newRow("NewQM last") << 1 << 79 << "No. Of Interrupts - 0x00E6";
    QTest::newRow("family_1 first") << 2 << 0 << "Volts 1 - 0x0000";
    QTest::newRow("family_1 doubled blanks") << 2 << 38 << "Capacitive  VARh  - 0x004C";
    QTest::newRow("family_1 39") << 2 << 39 << "Inductive  VARh - 0x004E";
    QTest::newRow("family_1 40") << 2 << 40 << "VAh - 0x0050";
    QTest::newRow("family_1 after filler") << 2 << 41 << "W Demand (Import)  - 0x0054";
    QTest::newRow("family_1 three blanks") << 2 << 46 << "Old W Max DMD(Export)   - 0x005E";
    QTest::newRow("family_1 Wh Import twice") << 2 << 54 << "Wh Import - 0x006E";
    QTest::newRow("family_1 Vah") << 2 << 62 << "Vah - 0x007E";
    QTest::newRow("family_1 Currrent") << 2 << 66 << "System Max Currrent - 0x008C";
    // The only family_1 item with no blank between the hyphen and the offset.
    QTest::newRow("family_1 no blank after dash") << 2 << 75 << "C VArh OFC on update rate -0x00A0";
    QTest::newRow("family_1 107") << 2 << 107 << "Old No. of Interruptions - 0x0106";
    QTest::newRow("family_1 108") << 2 << 108 << "Relay Output 1 Status   - 0x010A";
    QTest::newRow("family_1 last") << 2 << 109 << "Relay Output 2 Status  - 0x010C";
}

void TestCatalogueInvariants::choice_texts()
{
    QFETCH(int, list);
    QFETCH(int, ua_index);
    QFETCH(QString, text);
    // by_ua_index returns null for an index it does not hold, hence the check before
    // dereferencing.
    const catalogue_entry* entry = facts(list).catalogue().by_ua_index(ua_index);
    QVERIFY(entry);
    QCOMPARE(entry->ua_text, text);
}

void TestCatalogueInvariants::list_names_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("register_number");
    QTest::addColumn<QString>("name");
    // Cells are named by row and value column; register number and list name are compared as
    // stored, trailing blanks and "-" fillers included.
    QTest::newRow("base 27/2") << 0 << 27 << 2 << "30053" << "Watts Sum";
    QTest::newRow("base 1/6") << 0 << 1 << 6 << "30055" << "VA Ave";
    QTest::newRow("base 16/6") << 0 << 16 << 6 << "30085" << "W Dem.(Imp.)";
    QTest::newRow("base 20/6") << 0 << 20 << 6 << "30101" << "VA Demand";
    QTest::newRow("base 1/10") << 0 << 1 << 10 << "30201" << "VL 1-2 (Cal.)";
    QTest::newRow("base 11/10") << 0 << 11 << 10 << "30221" << "Sys. Curr. THD(%)";
    QTest::newRow("base 15/10") << 0 << 15 << 10 << "30231" << "No. Of Interrupts";
    QTest::newRow("NewQM 24/6") << 1 << 24 << 6 << "30109" << "Import Active Energy Overflow count";
    QTest::newRow("NewQM 3/10") << 1 << 3 << 10 << "30133" << "Volts Ave Hi - Value";
    QTest::newRow("NewQM 5/10") << 1 << 5 << 10 << "30141" << "Current Ave Hi - Values";
    QTest::newRow("NewQM 12/10") << 1 << 12 << 10 << "30201" << "VL1-2";
    QTest::newRow("NewQM 23/10") << 1 << 23 << 10 << "30225" << "I Neutral";
    QTest::newRow("NewQM 24/10") << 1 << 24 << 10 << "30227" << "Run_hour";
    QTest::newRow("NewQM 26/10") << 1 << 26 << 10 << "30231" << "No. Of Interrupts";
    QTest::newRow("family_1 1/10") << 2 << 1 << 10 << "30201" << "V L1-2 (Cal.)";
    QTest::newRow("family_1 16/10") << 2 << 16 << 10 << "30231" << "No. of Interruptions";
    QTest::newRow("family_1 36/2") << 2 << 36 << 2 << "30071" << "Frequency";
    QTest::newRow("family_1 37/2") << 2 << 37 << 2 << "30073" << "Wh Import";
    QTest::newRow("family_1 6/6") << 2 << 6 << 6 << "30111" << "Wh Import";
    QTest::newRow("family_1 8/6") << 2 << 8 << 6 << "30115" << "Wh export";
    QTest::newRow("family_1 21/6") << 2 << 21 << 6 << "30141" << "System Max Currrent";
    QTest::newRow("family_1 36/6") << 2 << 36 << 6 << "30171" << "Old Wh import";
    QTest::newRow("family_1 trailing blank 47/2") << 2 << 47 << 2 << "30093" << "Old W Max Demand (Import) ";
    QTest::newRow("family_1 trailing blank 49/2") << 2 << 49 << 2 << "30097" << "Old VA Max Demand ";
    // A filler still carries a register number: 30001 + 0x52 = 30083.
    QTest::newRow("family_1 filler 42/2") << 2 << 42 << 2 << "30083" << "-";
    QTest::newRow("family_1 filler 12/10") << 2 << 12 << 10 << "30223" << "-";
    QTest::newRow("family_1 50/2") << 2 << 50 << 2 << "30099" << "Old A Max Demand";
    // Row 50 of the second group is the filler at 0x64 + 98 = 0xC6, register 30199.
    QTest::newRow("family_1 50/6") << 2 << 50 << 6 << "30199" << "-";
    QTest::newRow("family_1 35/10") << 2 << 35 << 10 << "30269" << "Relay Output 2 Status";
}

void TestCatalogueInvariants::list_names()
{
    QFETCH(int, list);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, register_number);
    QFETCH(QString, name);
    // entry_at ends the run if the list has no such cell.
    const catalogue_entry& entry = entry_at(facts(list).catalogue(), row, column);
    QCOMPARE(entry.register_number, register_number);
    QCOMPARE(entry.list_name, name);
}

void TestCatalogueInvariants::regular_separators_of_base_and_NewQM_data()
{
    QTest::addColumn<int>("list");
    QTest::newRow("family_base") << 0;
    QTest::newRow("family_NewQM") << 1;
}

void TestCatalogueInvariants::regular_separators_of_base_and_NewQM()
{
    QFETCH(int, list);
    // One blank each side of the hyphen, no blank at either end, no doubled blank.
    static const QRegularExpression form(QStringLiteral("^\\S(.*\\S)? - 0x[0-9A-F]{4}$"));
    // Only choice items are checked; their list names must also be free of doubled blanks and of
    // blanks at either end.
    for (const catalogue_entry* entry : facts(list).catalogue().choice_list()) {
        QVERIFY2(form.match(entry->ua_text).hasMatch(), qPrintable(entry->ua_text));
        QVERIFY2(!entry->ua_text.contains(QLatin1String("  ")), qPrintable(entry->ua_text));
        QVERIFY2(!entry->list_name.contains(QLatin1String("  ")), qPrintable(entry->list_name));
        QCOMPARE(entry->list_name, entry->list_name.trimmed());
    }
}

void TestCatalogueInvariants::family_1_separators()
{
    // Choice indices whose separator differs from " - "; every other item has exactly one blank on
    // each side.
    const std::set<int> two_blanks = {38, 41, 42, 45, 47, 53, 57, 58, 59, 77, 80, 85, 109};
    const std::set<int> three_blanks = {46, 108};
    const std::set<int> no_blank_after = {75};
    for (const catalogue_entry* entry : family_1_catalogue().choice_list()) {
        const int i = entry->ua_index;
        QString expected = QStringLiteral(" - ");
        if (two_blanks.count(i))
            expected = QStringLiteral("  - ");
        else if (three_blanks.count(i))
            expected = QStringLiteral("   - ");
        else if (no_blank_after.count(i))
            expected = QStringLiteral(" -");
        QVERIFY2(separator(entry->ua_text) == expected, qPrintable(entry->ua_text));
        // Only items 38 and 39 have a doubled blank inside the name itself.
        const bool doubled_in_name = name_part(entry->ua_text).contains(QLatin1String("  "));
        QVERIFY2(doubled_in_name == (i == 38 || i == 39), qPrintable(entry->ua_text));
        // No item starts or ends with a blank.
        QCOMPARE(entry->ua_text, entry->ua_text.trimmed());
    }
}

void TestCatalogueInvariants::choice_names_differ_from_list_names_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("differing");
    // Items whose name part differs from the list name; family_1 has 63 that agree out of 110.
    QTest::newRow("family_base") << 0 << 23;
    QTest::newRow("family_NewQM") << 1 << 46;
    QTest::newRow("family_1") << 2 << 110 - 63;
}

// The two wordings are independent; this catches a name copied into the wrong column.
void TestCatalogueInvariants::choice_names_differ_from_list_names()
{
    QFETCH(int, list);
    QFETCH(int, differing);
    int count = 0;
    // name_part drops the separator blanks, but blanks inside the name still count toward a
    // difference.
    for (const catalogue_entry* entry : facts(list).catalogue().choice_list())
        if (name_part(entry->ua_text) != entry->list_name)
            ++count;
    QCOMPARE(count, differing);
}

void TestCatalogueInvariants::NewQM_list_names_differ_from_base()
{
    int differing = 0;
    for (const catalogue_entry& entry : family_NewQM_catalogue().entries())
        if (const catalogue_entry* base = family_base_catalogue().by_named_offset(entry.register_offset))
            if (base->list_name != entry.list_name)
                ++differing;
    // Exactly 18 shared offsets carry a different list name in NewQM.
    QCOMPARE(differing, 18);
    // The choice lists of the two families agree wherever both have the offset.
    for (const catalogue_entry* entry : family_base_catalogue().choice_list())
        QCOMPARE(family_NewQM_catalogue().by_named_offset(entry->register_offset)->ua_text, entry->ua_text);
}

void TestCatalogueInvariants::register_maps_edge_cases_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("ua_index");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // Group edges and gaps in the offsets, e.g. base index 45 at 0x005A (row 19) is followed by 46
    // at 0x0064 (row 20), skipping 0x005C to 0x0062.
    QTest::newRow("base 0") << 0 << 0 << 0x0000 << 1 << 2;
    QTest::newRow("base 26") << 0 << 26 << 0x0034 << 27 << 2;
    QTest::newRow("base 27") << 0 << 27 << 0x0036 << 1 << 6;
    QTest::newRow("base 45") << 0 << 45 << 0x005A << 19 << 6;
    QTest::newRow("base 46") << 0 << 46 << 0x0064 << 20 << 6;
    QTest::newRow("base 53") << 0 << 53 << 0x008E << 27 << 6;
    QTest::newRow("base 54") << 0 << 54 << 0x00C8 << 1 << 10;
    QTest::newRow("base 65") << 0 << 65 << 0x00E0 << 12 << 10;
    QTest::newRow("base 68") << 0 << 68 << 0x00E6 << 15 << 10;
    QTest::newRow("NewQM 26") << 1 << 26 << 0x0034 << 27 << 2;
    QTest::newRow("NewQM 27") << 1 << 27 << 0x0036 << 1 << 6;
    QTest::newRow("NewQM 53") << 1 << 53 << 0x0072 << 27 << 6;
    QTest::newRow("NewQM 54") << 1 << 54 << 0x0074 << 1 << 10;
    QTest::newRow("NewQM 79") << 1 << 79 << 0x00E6 << 26 << 10;
    // Index 41 sits at row 43 because row 42 (0x0052) is a filler: 0x0054 = 2 * 42.
    QTest::newRow("family_1 40") << 2 << 40 << 0x0050 << 41 << 2;
    QTest::newRow("family_1 41") << 2 << 41 << 0x0054 << 43 << 2;
    QTest::newRow("family_1 62") << 2 << 62 << 0x007E << 14 << 6;
    QTest::newRow("family_1 63") << 2 << 63 << 0x0084 << 17 << 6;
    QTest::newRow("family_1 87") << 2 << 87 << 0x00BA << 44 << 6;
    QTest::newRow("family_1 99") << 2 << 99 << 0x00E0 << 13 << 10;
    QTest::newRow("family_1 103") << 2 << 103 << 0x00F6 << 24 << 10;
    QTest::newRow("family_1 106") << 2 << 106 << 0x00FE << 28 << 10;
    QTest::newRow("family_1 107") << 2 << 107 << 0x0106 << 32 << 10;
    QTest::newRow("family_1 109") << 2 << 109 << 0x010C << 35 << 10;
}

void TestCatalogueInvariants::register_maps_edge_cases()
{
    QFETCH(int, list);
    QFETCH(int, ua_index);
    QFETCH(int, offset);
    QFETCH(int, row);
    QFETCH(int, column);
    const register_catalogue& catalogue = facts(list).catalogue();
    // Zeroed again between the two calls so each map must write the cell itself.
    uint8_t value_row = 0, value_column = 0;
    QCOMPARE(map_index_to_offset(catalogue, ua_index, value_row, value_column), offset);
    QCOMPARE(int(value_row), row);
    QCOMPARE(int(value_column), column);
    value_row = value_column = 0;
    QCOMPARE(map_offset_to_index(catalogue, offset, value_row, value_column), ua_index);
    QCOMPARE(int(value_row), row);
    QCOMPARE(int(value_column), column);
}

void TestCatalogueInvariants::list_build_headers_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QList<double>>("divisors");
    // Each group shows Register, Parameter, Value and a spacer captioned " "; the last group has
    // no trailing spacer.
    const QStringList three = {"Register", "Parameter", "Value", " ", "Register", "Parameter",
                               "Value", " ", "Register", "Parameter", "Value"};
    // Widths are list_width / divisor, truncated: 1000 / 7.5 = 133, spacer 1000 / 41 = 24.
    const QList<double> three_divisors = {15, 7.5, 10, 41, 15, 7, 9, 41, 15, 6.6, 9};
    QTest::newRow("family_base") << 0 << three << three_divisors;
    QTest::newRow("family_1") << 2 << three << three_divisors;
    QTest::newRow("harmonics") << 5 << three << three_divisors;
    // long_energy has two groups, each followed by a spacer, with its own divisors, e.g. Parameter
    // 1000 / 3.5 = 285.
    QTest::newRow("long_energy") << 6
                                 << QStringList{"Register", "Parameter", "Value", " ", "Register", "Parameter", "Value", " "}
                                 << QList<double>{15, 3.5, 10, 51, 15, 3.2, 9, 81};
}

void TestCatalogueInvariants::list_build_headers()
{
    QFETCH(int, list);
    QFETCH(QStringList, captions);
    QFETCH(QList<double>, divisors);
    ReportList view;
    view.resize(list_width, 400);
    // The style's minimum section size would widen the narrow spacers.
    view.header()->setMinimumSectionSize(0);
    build_measurement_list(view, facts(list).catalogue());
    QCOMPARE(view.columnCount(), captions.size());
    for (int c = 0; c < captions.size(); ++c) {
        QCOMPARE(view.headerItem()->text(c), captions[c]);
        QCOMPARE(view.columnWidth(c), int(list_width / divisors[c]));
    }
}

void TestCatalogueInvariants::list_build_cells()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    ReportList view;
    view.resize(list_width, 400);
    build_measurement_list(view, catalogue);
    // One item per row of the longest group.
    QCOMPARE(view.itemCount(), facts(list).rows);

    std::set<std::pair<int, int>> written;   // (row, sub-item) holding text
    for (const catalogue_entry& entry : catalogue.entries()) {
        // The entry's column is the value sub-item; the register number and name sit two and one
        // to its left.
        const int value = entry.entry_column;
        QCOMPARE(view.text(entry.entry_row, value - 2), entry.register_number);
        QCOMPARE(view.text(entry.entry_row, value - 1), entry.list_name);
        // A build writes no readings, so every value cell starts empty.
        QVERIFY(view.text(entry.entry_row, value).isEmpty());
        written.insert({entry.entry_row, value - 2});
        written.insert({entry.entry_row, value - 1});
    }
    // Spacers, value cells and the cells below a short group hold nothing.
    for (int row = 1; row <= view.itemCount(); ++row)
        for (int sub = 0; sub < view.columnCount(); ++sub)
            if (!written.count({row, sub}))
                QVERIFY2(view.text(row, sub).isEmpty(), qPrintable(QStringLiteral("row %1 sub-item %2").arg(row).arg(sub)));
}

void TestCatalogueInvariants::list_build_sample_rows_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("cells");   // sub-items 0 to 10
    // Sub-items 0 to 10 for three groups; empty strings stand for spacers, value cells and the
    // cells below a short group.
    QTest::newRow("base row 1") << 0 << 1
                                << QStringList{"30001", "Volts1", "", "", "30055", "VA Ave", "", "", "30201", "VL 1-2 (Cal.)", ""};
    // Base's third group has only 15 rows, so row 16 is blank there.
    QTest::newRow("base row 16") << 0 << 16
                                 << QStringList{"30031", "PF1", "", "", "30085", "W Dem.(Imp.)", "", "", "", "", ""};
    QTest::newRow("NewQM row 27") << 1 << 27
                                  << QStringList{"30053", "Watts Sum", "", "", "30115", "Export ReActive Energy Overflow count", "", "", "", "", ""};
    // Row 35 is the last row of family_1's third group.
    QTest::newRow("family_1 row 35") << 2 << 35
                                     << QStringList{"30069", "Phase Angle Sum", "", "", "30169", "Old Wh Import Overflow count", "", "", "30269", "Relay Output 2 Status", ""};
    QTest::newRow("family_1 row 36") << 2 << 36
                                     << QStringList{"30071", "Frequency", "", "", "30171", "Old Wh import", "", "", "", "", ""};
    QTest::newRow("family_1 row 50") << 2 << 50
                                     << QStringList{"30099", "Old A Max Demand", "", "", "30199", "-", "", "", "", "", ""};
}

void TestCatalogueInvariants::list_build_sample_rows()
{
    QFETCH(int, list);
    QFETCH(int, row);
    QFETCH(QStringList, cells);
    ReportList view;
    view.resize(list_width, 400);
    build_measurement_list(view, facts(list).catalogue());
    for (int sub = 0; sub < cells.size(); ++sub)
        QCOMPARE(view.text(row, sub), cells[sub]);
}

void TestCatalogueInvariants::list_rebuild_adds_headers_and_replaces_rows()
{
    ReportList view;
    view.resize(list_width, 400);
    // A leftover column and row from an earlier use of the view.
    view.addColumn("old", 10);
    view.addItem("stale row");
    build_measurement_list(view, family_base_catalogue());
    // The build appends its 11 columns to the one present, 1 + 11 = 12, but replaces the stale row
    // with 27 fresh ones.
    QCOMPARE(view.columnCount(), 12);
    QCOMPARE(view.itemCount(), 27);
    QCOMPARE(view.text(1, 0), QStringLiteral("30001"));
    // A reading written into a value cell before rebuilding.
    view.setText(1, 2, "230.1");
    build_measurement_list(view, family_base_catalogue());
    // A second build adds 11 more columns, 12 + 11 = 23, and rebuilds the 27 rows, so the reading
    // at row 1 is gone.
    QCOMPARE(view.columnCount(), 23);
    QCOMPARE(view.itemCount(), 27);
    QCOMPARE(view.text(1, 1), QStringLiteral("Volts1"));
    QVERIFY(view.text(1, 2).isEmpty());
}

void TestCatalogueInvariants::choice_fill_data()
{
    QTest::addColumn<int>("list");
    // Only catalogues with a choice list get a data row, so harmonics and long_energy are left
    // out.
    for (int i = 0; i < int(std::size(all_lists)); ++i)
        if (all_lists[i].choices > 0)
            QTest::newRow(all_lists[i].tag) << i;
}

void TestCatalogueInvariants::choice_fill()
{
    QFETCH(int, list);
    const register_catalogue& catalogue = facts(list).catalogue();
    DropDown combo;
    combo.setShownText("Select Parameter");
    QSignalSpy clicks(&combo, &DropDown::Click);
    // Two runs show that clearing and refilling gives the same items and drops the pick made in
    // the run before.
    for (int run = 0; run < 2; ++run) {
        combo.clearEntries();
        append_choice_list(combo, catalogue);
        QCOMPARE(combo.count(), facts(list).choices);
        // No item is selected straight after a fill.
        QCOMPARE(combo.listIndex(), -1);
        for (int i = 0; i < combo.count(); ++i)
            QCOMPARE(combo.itemText(i), catalogue.by_ua_index(i)->ua_text);
        combo.setListIndex(5);   // an operator's pick does not survive the next fill
        // Discards any Click from the pick above, so the final count covers only the clear and
        // fill that follow.
        clicks.clear();
    }
    combo.clearEntries();
    append_choice_list(combo, catalogue);
    QCOMPARE(combo.listIndex(), -1);
    // Clearing and filling must raise no Click.
    QCOMPARE(clicks.count(), 0);
}

void TestCatalogueInvariants::malformed_table_is_refused()
{
    // Offsets 0, 2 and 4, with a filler at 2 whose choice text is null.
    const catalogue_row rows[] = {{0, "Volts1", "Volts 1 - 0x0000"}, {2, "-", nullptr}, {4, "Volts3", "Volts 3 - 0x0004"}};
    // Each shape on this and the next two lines is refused with std::invalid_argument; this one's
    // group lengths sum to 4 for three rows.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, register_catalogue(rows, 3, list_shape{2, {2, 2}}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, register_catalogue(rows, 3, list_shape{2, {1, 2}}));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, register_catalogue(rows, 3, list_shape{3, {3}}));
    // A row named "-" that carries a choice text is refused, in line with fillers having no text.
    const catalogue_row named_filler[] = {{0, "-", "Volts 1 - 0x0000"}};
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, register_catalogue(named_filler, 1, list_shape{1, {1, 0}}));
    // Accepted: group 1 holds rows 1 and 2 at column 2, group 2 one row at column 6.
    const register_catalogue fine(rows, 3, list_shape{2, {2, 1}});
    QCOMPARE(int(fine.choice_list().size()), 2);
    // The filler at offset 2 takes no index, so index 1 goes to offset 4.
    QCOMPARE(fine.by_ua_index(1)->register_offset, uint16_t(4));
    // The third entry opens the second group, so its value column is 4 * 1 + 2 = 6.
    QCOMPARE(fine.entries()[2].entry_column, 6);
}

// QTEST_MAIN creates the application object that the view and control tests need, then runs every
// private slot with its data rows.
QTEST_MAIN(TestCatalogueInvariants)
#include "test_catalogue_invariants.moc"
