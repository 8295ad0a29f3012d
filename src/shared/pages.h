#pragma once
// The pages of the tab control, in the order they are added.

enum class page {
    parameter_4x,     // Read/Write (4x) Register
    measurements,     // Read Only (3x) Register
    search,           // SEARCH DEVICES
    user_assignable,  // User Assignable Register
    harmonics,        // Individual Harmonics
    long_energy,      // Energy in Long Format
};

// The tab control's own number for a page.
constexpr int tab_index(page shown) { return int(shown); }

// The pages whose values are polled (and logged) while a session runs.
constexpr bool is_polled(page shown)
{
    return shown == page::measurements || shown == page::harmonics || shown == page::long_energy;
}

// The page's name in the tool's trace logs.
constexpr const char* page_name(page shown)
{
    switch (shown) {
    case page::parameter_4x: return "parameter_4x";
    case page::measurements: return "measurements";
    case page::search: return "search";
    case page::user_assignable: return "user_assignable";
    case page::harmonics: return "harmonics";
    case page::long_energy: return "long_energy";
    }
    return "none";
}
