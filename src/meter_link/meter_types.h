#pragma once
// The meters the operator can choose at start, by list position.
#include <array>

#include "catalogue/register_catalogue.h"

struct meter_type {
    const char* list_entry;
    int code;
    const char* model_label;
};

inline constexpr std::array<meter_type, 9> meter_type_table{{
    {"KV7300", 40, "KV7300"},
    {"PQ8800 NX", 80, "PQ8800 NX"},
    {"KV7100", 100, "KV7100"},
    {"PRODUCT NOT APPLICABLE", 120, "PRODUCT NA"},
    {"KV7300 VERSION ABOVE 30.XX", 140, "KV7300 VER >30.xx"},
    {"PQ8800 NX VERSION ABOVE 30.XX", 180, "PQ8800 NX VER >30.xx"},
    {"KV7150", 200, "KV7150"},
    {"PRODUCT NOT APPLICABLE", 220, "PRODUCT NA"},
    {"PRODUCT NOT APPLICABLE", 240, "PRODUCT NA"},
}};

// The harmonics and long-format energy pages exist for these meters only.
inline bool has_harmonics_pages(int meter_code)
{
    return is_DR62XX_family(meter_code);
}

// One of the nine meters of the table (0, before the choice, is none).
inline bool is_meter_code(int meter_code)
{
    for (const meter_type& type : meter_type_table)
        if (type.code == meter_code)
            return true;
    return false;
}
