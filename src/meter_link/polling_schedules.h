#pragma once
// The polling schedules: per list, the ordered blocks of input registers that
// one poll cycle reads. A block's values land on consecutive rows of one value
// column, from its first row down. After the last block comes the end step,
// which sends nothing and starts the cycle again.
#include <cstdint>
#include <span>

struct poll_block {
    uint16_t start_offset;   // register offset as sent on the wire
    uint8_t register_count;  // two registers per value
    uint8_t value_column;    // value sub-item: 2, 6 or 10
    uint8_t first_row;       // 1-based
    bool blink;              // the activity square changes colour after this block
};

struct polling_schedule {
    std::span<const poll_block> blocks;  // poll_step 1 .. blocks.size()
    bool end_blinks = true;

    int end_step() const { return int(blocks.size()) + 1; }
    // The block that poll_step names, or nullptr for the end step and beyond.
    const poll_block* block_at(int poll_step) const
    {
        return poll_step >= 1 && poll_step <= int(blocks.size()) ? &blocks[std::size_t(poll_step - 1)]
                                                                 : nullptr;
    }
};

const polling_schedule& schedule_A();          // family_base, every code up to 80
const polling_schedule& schedule_B();          // family_1 and family_2
const polling_schedule& schedule_C();          // family_NewQM
const polling_schedule& schedule_D();          // family_DR62XX
const polling_schedule& harmonics_schedule();  // the harmonics list
const polling_schedule& energy_schedule();     // the long-format energy list

// The 3x schedule of a meter type code; nullptr for a code without a family.
const polling_schedule* measurement_schedule(int meter_code);
