/*
 * Turns a static table of meter registers into entries, each placed at a row and value sub-item of
 * a measurement list, and maps between choice-list indexes and register offsets. The constructor
 * checks the table against its list shape, then walks it group by group, numbering only rows that
 * have a choice-list text. build_measurement_list lays the entries out in a ReportList of two or
 * three column groups, and append_choice_list fills a DropDown in choice-index order. family_of
 * and catalogue_of lead from a meter code to a catalogue.
 */
#include "catalogue/register_catalogue.h"

#include "platform/controls.h"
#include "platform/report_list.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace {

// A column of a measurement list: its caption and the divisor of the list's
// width that gives its width.
struct column_layout {
    const char* caption;
    double width_divisor;
};

// Eleven columns: each group's register, parameter and value, with a spacer column between groups.
// Group g's cells fall on sub-items 4g to 4g + 2, and 4g + 3 is the spacer.
constexpr column_layout three_group_columns[] = {
    {"Register", 15}, {"Parameter", 7.5}, {"Value", 10}, {" ", 41},
    {"Register", 15}, {"Parameter", 7},   {"Value", 9},  {" ", 41},
    {"Register", 15}, {"Parameter", 6.6}, {"Value", 9},
};

// Eight columns for two groups, ending with a spacer, so the second group's cells use sub-items 4
// to 6 under the same numbering.
constexpr column_layout two_group_columns[] = {
    {"Register", 15}, {"Parameter", 3.5}, {"Value", 10}, {" ", 51},
    {"Register", 15}, {"Parameter", 3.2}, {"Value", 9},  {" ", 81},
};

// Group g (0-based) shows its register number in sub-item 4g (the row's own
// text for g = 0), its name in 4g + 1 and its value in 4g + 2.
constexpr int register_sub_item(int group) { return 4 * group; }
constexpr int name_sub_item(int group) { return 4 * group + 1; }
constexpr int value_sub_item(int group) { return 4 * group + 2; }

// A register number is shown as this base plus the offset: offset 0x0038 (56) reads "30057".
constexpr int first_register_number = 30001;
constexpr char filler_name[] = "-";

// Throws std::invalid_argument unless the groups fit the table. The constructor reads rows by
// position, relying on these checks to stay within the table.
void check_shape(const list_shape& shape, int row_count)
{
    const auto& groups = shape.group_lengths;
    if (groups.size() != 2 && groups.size() != 3)
        throw std::invalid_argument("a measurement list has two or three column groups");
    if (groups.front() != shape.rows)
        throw std::invalid_argument("column group 1 fills every row");
    // Non-increasing lengths mean a group holds a given row only if every group before it does.
    // build_measurement_list relies on this when it skips short groups.
    for (size_t g = 1; g < groups.size(); ++g)
        if (groups[g] < 0 || groups[g] > groups[g - 1])
            throw std::invalid_argument("a column group is never longer than the one before");
    if (std::accumulate(groups.begin(), groups.end(), 0) != row_count)
        throw std::invalid_argument("table rows and column groups differ in length");
}

template <typename Columns>
void add_columns(ReportList& list, const Columns& columns)
{
    // Each width is taken from the list's width at the moment the column is
    // added, and again whenever the list's width changes.
    for (const column_layout& column : columns)
        list.addColumnByDivisor(QString::fromLatin1(column.caption), column.width_divisor);
}

void point_at(const catalogue_entry& entry, uint8_t& value_row, uint8_t& value_column)
{
    value_row = uint8_t(entry.entry_row);
    value_column = uint8_t(entry.entry_column);
}

} // namespace

// Any code up to 80, including zero and negative codes, falls to family_base. Codes above 80 that
// are not listed give no family.
std::optional<meter_family> family_of(int meter_code)
{
    if (meter_code <= 80)
        return meter_family::family_base;
    switch (meter_code) {
    case 100: return meter_family::family_1;
    case 120: return meter_family::family_2;
    case 140:
    case 180: return meter_family::family_NewQM;
    case 200:
    case 220:
    case 240: return meter_family::family_DR62XX;
    default: return std::nullopt;
    }
}

bool is_DR62XX_family(int meter_code)
{
    return family_of(meter_code) == meter_family::family_DR62XX;
}

register_catalogue::register_catalogue(const catalogue_row* rows, int row_count, list_shape shape)
    : shape_(std::move(shape))
{
    check_shape(shape_, row_count);
    entries_.reserve(size_t(row_count));
    int position = 0;
    // Counts only rows with a choice-list text, so choice indexes run without gaps over those
    // rows. A table with none, such as the long energy list, leaves the choice list empty.
    int next_ua_index = 0;
    for (size_t group = 0; group < shape_.group_lengths.size(); ++group) {
        for (int row = 1; row <= shape_.group_lengths[group]; ++row, ++position) {
            const catalogue_row& line = rows[position];
            if (!line.list_name)
                throw std::invalid_argument("every table row has a list name");
            catalogue_entry entry;
            entry.register_offset = line.register_offset;
            entry.register_number = QString::number(first_register_number + line.register_offset);
            entry.list_name = QString::fromLatin1(line.list_name);
            entry.entry_row = row;
            // Group g's value sits in sub-item 4g + 2, which is 2, 6 or 10.
            entry.entry_column = value_sub_item(int(group));
            entry.filler = std::strcmp(line.list_name, filler_name) == 0;
            if (line.ua_text) {
                if (entry.filler)
                    throw std::invalid_argument("a filler entry has no choice-list item");
                entry.ua_index = next_ua_index++;
                entry.ua_text = QString::fromLatin1(line.ua_text);
            }
            entries_.push_back(std::move(entry));
        }
    }
    // Pointers are taken only once the vector no longer grows.
    for (const catalogue_entry& entry : entries_)
        if (entry.ua_index >= 0)
            choices_.push_back(&entry);
}

const catalogue_entry* register_catalogue::by_ua_index(int ua_index) const
{
    if (ua_index < 0 || ua_index >= int(choices_.size()))
        return nullptr;
    return choices_[size_t(ua_index)];
}

// Searches only entries with a choice index, so fillers and rows without a choice-list text give
// null. If two entries share an offset, the first in table order wins.
const catalogue_entry* register_catalogue::by_named_offset(int register_offset) const
{
    const auto found = std::find_if(choices_.begin(), choices_.end(), [register_offset](const catalogue_entry* entry) {
        return entry->register_offset == register_offset;
    });
    return found == choices_.end() ? nullptr : *found;
}

const register_catalogue& catalogue_of(meter_family family)
{
    switch (family) {
    case meter_family::family_base: return family_base_catalogue();
    case meter_family::family_NewQM: return family_NewQM_catalogue();
    case meter_family::family_1: return family_1_catalogue();
    case meter_family::family_2: return family_2_catalogue();
    case meter_family::family_DR62XX: return family_DR62XX_catalogue();
    }
    // Reached only when the value is none of the listed families.
    throw std::invalid_argument("unknown meter family");
}

void build_measurement_list(ReportList& list, const register_catalogue& catalogue)
{
    const auto& groups = catalogue.shape().group_lengths;
    // Headers already present stay: the list is built once per run.
    if (groups.size() == 2)
        add_columns(list, two_group_columns);
    else
        add_columns(list, three_group_columns);

    list.clearItems();

    // Prefix sums of the group lengths give each group's first entry: {27, 27, 15} gives {0, 27,
    // 54}.
    std::vector<int> group_start(groups.size(), 0);
    for (size_t g = 1; g < groups.size(); ++g)
        group_start[g] = group_start[g - 1] + groups[g - 1];

    const auto& entries = catalogue.entries();
    for (int row = 1; row <= catalogue.row_count(); ++row) {
        const int item = list.addItem(entries[size_t(group_start[0] + row - 1)].register_number);
        for (int g = 0; g < int(groups.size()); ++g) {
            // Groups shorter than the row are left blank: with {27, 27, 15}, rows 16 to 27 show
            // groups 1 and 2 only.
            if (row > groups[size_t(g)])
                continue;
            const catalogue_entry& entry = entries[size_t(group_start[size_t(g)] + row - 1)];
            if (g > 0)
                list.setText(item, register_sub_item(g), entry.register_number);
            list.setText(item, name_sub_item(g), entry.list_name);
            // Each value cell starts empty.
            list.setText(item, value_sub_item(g), QString());
        }
    }
}

void append_choice_list(DropDown& combo, const register_catalogue& catalogue)
{
    for (const catalogue_entry* entry : catalogue.choice_list())
        combo.addEntry(entry->ua_text);
}

// On an unknown index, returns 0 and leaves value_row and value_column as they were. Otherwise it
// points them at the entry's value cell and returns the entry's offset.
int map_index_to_offset(const register_catalogue& catalogue, int ua_index,
                        uint8_t& value_row, uint8_t& value_column)
{
    const catalogue_entry* entry = catalogue.by_ua_index(ua_index);
    if (!entry)
        return 0;
    point_at(*entry, value_row, value_column);
    return entry->register_offset;
}

// Returns 0 when the offset has no named entry, leaving the row and column untouched; 0 is also
// the index of the first choice.
int map_offset_to_index(const register_catalogue& catalogue, int register_offset,
                        uint8_t& value_row, uint8_t& value_column)
{
    const catalogue_entry* entry = catalogue.by_named_offset(register_offset);
    if (!entry)
        return 0;
    point_at(*entry, value_row, value_column);
    return entry->ua_index;
}
