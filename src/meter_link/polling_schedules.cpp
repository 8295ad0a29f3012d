// The polling schedules as data. No block reads more than 40 registers.
#include "meter_link/polling_schedules.h"

#include <array>

#include "catalogue/register_catalogue.h"

namespace {

// start, count, value column, first row, blink
constexpr std::array<poll_block, 10> blocks_A{{
    {0x0000, 40, 2, 1, false},
    {0x0028, 14, 2, 21, false},
    {0x0036, 30, 6, 1, true},
    {0x0054, 8, 6, 16, false},
    {0x0064, 8, 6, 20, false},
    {0x0084, 4, 6, 24, false},
    {0x008C, 4, 6, 26, true},
    {0x00C8, 2, 10, 1, false},
    {0x00CA, 20, 10, 2, false},
    {0x00E0, 8, 10, 12, false},
}};

// Contiguous blocks: each start is the previous start plus its count (0x0000+40=0x0028,
// 0x0028+40=0x0050), and 40 registers fill 20 rows, so the next block in column 2 begins at row
// 21.
constexpr std::array<poll_block, 8> blocks_B{{
    {0x0000, 40, 2, 1, false},
    {0x0028, 40, 2, 21, false},
    {0x0050, 20, 2, 41, true},
    {0x0064, 40, 6, 1, false},
    {0x008C, 40, 6, 21, false},
    {0x00B4, 20, 6, 41, false},
    {0x00C8, 40, 10, 1, true},
    {0x00F0, 30, 10, 21, false},
}};

// Blocks here skip register ranges (0x0074+4 ends at 0x0078, the next starts at 0x0084), while
// rows stay consecutive within a column: column 10 gets rows 1–2, 3–4, 5–11, 12–22 and 23–26.
constexpr std::array<poll_block, 10> blocks_C{{
    {0x0000, 40, 2, 1, false},
    {0x0028, 14, 2, 21, false},
    {0x0036, 30, 6, 1, true},
    {0x0054, 8, 6, 16, false},
    {0x0064, 16, 6, 20, true},
    {0x0074, 4, 10, 1, false},
    {0x0084, 4, 10, 3, false},
    {0x008C, 14, 10, 5, false},
    {0x00C8, 22, 10, 12, false},
    {0x00E0, 8, 10, 23, false},
}};

// Contiguous from 0x0000 to 0x016F; columns 2 and 6 each receive 140 registers, rows 1 to 70.
constexpr std::array<poll_block, 11> blocks_D{{
    {0x0000, 40, 2, 1, false},
    {0x0028, 40, 2, 21, false},
    {0x0050, 40, 2, 41, false},
    {0x0078, 20, 2, 61, true},
    {0x008C, 40, 6, 1, false},
    {0x00B4, 40, 6, 21, false},
    {0x00DC, 40, 6, 41, false},
    {0x0104, 20, 6, 61, false},
    {0x0118, 40, 10, 1, true},
    {0x0140, 40, 10, 21, false},
    {0x0168, 8, 10, 41, false},
}};

// Each column takes 40+40+40+4 = 124 registers, so rows 1 to 62.
constexpr std::array<poll_block, 12> blocks_harmonics{{
    {0x0190, 40, 2, 1, false},
    {0x01B8, 40, 2, 21, false},
    {0x01E0, 40, 2, 41, false},
    {0x0208, 4, 2, 61, true},
    {0x0210, 40, 6, 1, false},
    {0x0238, 40, 6, 21, false},
    {0x0260, 40, 6, 41, false},
    {0x0288, 4, 6, 61, false},
    {0x0290, 40, 10, 1, true},
    {0x02B8, 40, 10, 21, false},
    {0x02E0, 40, 10, 41, false},
    {0x0308, 4, 10, 61, false},
}};

// No block blinks here, so only the end step, with end_blinks left at its default, changes the
// square.
constexpr std::array<poll_block, 2> blocks_energy{{
    {0x0320, 40, 2, 1, false},
    {0x0348, 28, 6, 1, false},
}};

} // namespace

const polling_schedule& schedule_A()
{
    // A function-local static is built once, on first call; its span views a constexpr array with
    // static storage, so the returned reference stays valid.
    static const polling_schedule schedule{blocks_A};
    return schedule;
}

const polling_schedule& schedule_B()
{
    static const polling_schedule schedule{blocks_B};
    return schedule;
}

const polling_schedule& schedule_C()
{
    static const polling_schedule schedule{blocks_C};
    return schedule;
}

const polling_schedule& schedule_D()
{
    static const polling_schedule schedule{blocks_D};
    return schedule;
}

const polling_schedule& harmonics_schedule()
{
    static const polling_schedule schedule{blocks_harmonics};
    return schedule;
}

const polling_schedule& energy_schedule()
{
    static const polling_schedule schedule{blocks_energy};
    return schedule;
}

// Only the four measurement schedules come from here; family_1 and family_2 share schedule B.
const polling_schedule* measurement_schedule(int meter_code)
{
    const std::optional<meter_family> family = family_of(meter_code);
    if (!family)
        return nullptr;
    switch (*family) {
    case meter_family::family_base:
        return &schedule_A();
    case meter_family::family_1:
    case meter_family::family_2:
        return &schedule_B();
    case meter_family::family_NewQM:
        return &schedule_C();
    case meter_family::family_DR62XX:
        return &schedule_D();
    }
    // A family value not named in the switch also yields nullptr.
    return nullptr;
}
