#pragma once
// The register catalogue of a meter family: the ordered entries of its
// measurement list, and what is derived from them (cells, choice list, maps).
// Each family is written once as a plain table of rows; everything else here
// is derived from that table.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class ReportList;
class DropDown;

enum class meter_family { family_base, family_NewQM, family_1, family_2, family_DR62XX };

// Family of a meter type code; codes up to 80 (0 included) count as family_base.
// A code that no meter has gives no family.
std::optional<meter_family> family_of(int meter_code);

// The meters of family_DR62XX (codes 200, 220 and 240).
bool is_DR62XX_family(int meter_code);

// One line of a family's table, in list order (group 1 top to bottom, then 2, then 3).
// A filler entry has list_name "-" and ua_text nullptr; so has every entry of a
// list without a choice list.
struct catalogue_row {
    uint16_t register_offset;
    const char* list_name;
    const char* ua_text;   // the choice-list text, given whole
};

struct catalogue_entry {
    uint16_t register_offset = 0;
    QString register_number;  // "30001" + offset, as decimal text
    QString list_name;
    int entry_row = 0;        // 1-based row of the list
    int entry_column = 0;     // value sub-item: 2, 6 or 10
    int ua_index = -1;        // index in the choice list; -1 for an entry without an item
    QString ua_text;          // empty for an entry without an item
    bool filler = false;      // polled and shown, but unnamed ("-")
    bool is_filler() const { return filler; }
};

// Shape of a measurement list: row count and the entries of each column group.
struct list_shape {
    int rows;
    std::vector<int> group_lengths;   // 3 groups, or 2 for the two-group form
};

class register_catalogue {
public:
    // Throws std::invalid_argument when the table does not fit the shape.
    register_catalogue(const catalogue_row* rows, int row_count, list_shape shape);

    const std::vector<catalogue_entry>& entries() const { return entries_; }
    const list_shape& shape() const { return shape_; }
    int row_count() const { return shape_.rows; }
    // The named entries in list order: the user-assignable choice list
    // (empty for a list that has none).
    const std::vector<const catalogue_entry*>& choice_list() const { return choices_; }

    // nullptr when the index or offset has no choice-list entry.
    const catalogue_entry* by_ua_index(int ua_index) const;
    const catalogue_entry* by_named_offset(int register_offset) const;

private:
    std::vector<catalogue_entry> entries_;
    std::vector<const catalogue_entry*> choices_;
    list_shape shape_;
};

extern const register_catalogue& family_base_catalogue();
extern const register_catalogue& family_NewQM_catalogue();
extern const register_catalogue& family_1_catalogue();
extern const register_catalogue& family_2_catalogue();
extern const register_catalogue& family_DR62XX_catalogue();

const register_catalogue& catalogue_of(meter_family family);
const register_catalogue& harmonics_catalogue();
const register_catalogue& long_energy_catalogue();

// Builds a measurement list: its column headers (three "Register"/"Parameter"/
// "Value" groups with " " spacers, or two for the two-group form), all rows
// removed, then the catalogue's rows with empty value cells.
void build_measurement_list(ReportList& list, const register_catalogue& catalogue);
// Appends the catalogue's choice list to a drop-down, selecting nothing.
void append_choice_list(DropDown& combo, const register_catalogue& catalogue);

// A family's pair of register maps. On a hit each points value_row and
// value_column at the entry's value cell and returns the other key; an input
// without a case (a filler's offset, -1, anything out of range) returns 0 and
// leaves both fields as they were. 0 is also the hit for index 0 / offset 0.
int map_index_to_offset(const register_catalogue& catalogue, int ua_index,
                        uint8_t& value_row, uint8_t& value_column);
int map_offset_to_index(const register_catalogue& catalogue, int register_offset,
                        uint8_t& value_row, uint8_t& value_column);
