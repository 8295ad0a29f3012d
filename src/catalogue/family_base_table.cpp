// Register catalogue of family_base (meter type codes 40 and 80): 69 named
// registers in three column groups of 27, 27 and 15. Parameter texts and
// choice-list texts are worded independently; both stand as the meter tool
// shows them ("VA sum", "Volts Ave min", "W Max demand(Import)").
#include "catalogue/register_catalogue.h"

#include <iterator>

namespace {

// register_offset, list_name ("-" for a filler), choice-list text; list order.
const catalogue_row family_base_rows[] = {
    // column group 1, rows 1 to 27
    {0x0000, "Volts1", "Volts 1 - 0x0000"},
    {0x0002, "Volts2", "Volts 2 - 0x0002"},
    {0x0004, "Volts3", "Volts 3 - 0x0004"},
    {0x0006, "Current1", "Current 1 - 0x0006"},
    {0x0008, "Current2", "Current 2 - 0x0008"},
    {0x000A, "Current3", "Current 3 - 0x000A"},
    {0x000C, "Watt1", "W1 - 0x000C"},
    {0x000E, "Watt2", "W2 - 0x000E"},
    {0x0010, "Watt3", "W3 - 0x0010"},
    {0x0012, "VA1", "VA1 - 0x0012"},
    {0x0014, "VA2", "VA2 - 0x0014"},
    {0x0016, "VA3", "VA3 - 0x0016"},
    {0x0018, "VAR1", "VAR1 - 0x0018"},
    {0x001A, "VAR2", "VAR2 - 0x001A"},
    {0x001C, "VAR3", "VAR3 - 0x001C"},
    {0x001E, "PF1", "PF1 - 0x001E"},
    {0x0020, "PF2", "PF2 - 0x0020"},
    {0x0022, "PF3", "PF3 - 0x0022"},
    {0x0024, "Phase Angle1", "Phase Angle 1 - 0x0024"},
    {0x0026, "Phase Angle2", "Phase Angle 2 - 0x0026"},
    {0x0028, "Phase Angle3", "Phase Angle 3 - 0x0028"},
    {0x002A, "Volts Ave", "Volts Ave - 0x002A"},
    {0x002C, "Volts Sum", "Volts Sum - 0x002C"},
    {0x002E, "Current Ave", "Current Ave - 0x002E"},
    {0x0030, "Current Sum", "Current Sum - 0x0030"},
    {0x0032, "Watts Ave", "Watts Ave - 0x0032"},
    {0x0034, "Watts Sum", "Watts Sum - 0x0034"},
    // column group 2, rows 1 to 27
    {0x0036, "VA Ave", "VA Ave - 0x0036"},
    {0x0038, "VA Sum", "VA sum - 0x0038"},
    {0x003A, "VAr Ave", "VAr Ave - 0x003A"},
    {0x003C, "VAr Sum", "VAr Sum - 0x003C"},
    {0x003E, "PF Ave", "PF Ave - 0x003E"},
    {0x0040, "PF Sum", "PF Sum - 0x0040"},
    {0x0042, "Phase Angle Ave", "Phase Angle Ave - 0x0042"},
    {0x0044, "Phase Angle Sum", "Phase Angle Sum - 0x0044"},
    {0x0046, "Freq", "Freq - 0x0046"},
    {0x0048, "Active Energy Import", "Active Energy Import - 0x0048"},
    {0x004A, "Active Energy Export", "Active Energy Export - 0x004A"},
    {0x004C, "ReActive Energy Import", "ReActive Energy Import - 0x004C"},
    {0x004E, "ReActive Energy Export", "ReActive Energy Export - 0x004E"},
    {0x0050, "Apparent Energy", "Apparent Energy - 0x0050"},
    {0x0052, "Ah", "Ah - 0x0052"},
    {0x0054, "W Dem.(Imp.)", "W Demand(Import) - 0x0054"},
    {0x0056, "W Max Dem.(Imp.)", "W Max demand(Import) - 0x0056"},
    {0x0058, "W Dem.(Exp.)", "W Demand(Export) - 0x0058"},
    {0x005A, "W Max Dem.(Exp.)", "W Max Demand(Export) - 0x005A"},
    {0x0064, "VA Demand", "VA Demand - 0x0064"},
    {0x0066, "VA Max Demand", "VA Max Demand - 0x0066"},
    {0x0068, "A Demand", "A Demand - 0x0068"},
    {0x006A, "A Max Demand", "A Max Demand - 0x006A"},
    {0x0084, "Volts Ave Max", "Volts Ave Max - 0x0084"},
    {0x0086, "Volts Ave Min", "Volts Ave min - 0x0086"},
    {0x008C, "Current Ave Max", "Current Ave Max - 0x008C"},
    {0x008E, "Current Ave Min", "Current Ave Min - 0x008E"},
    // column group 3, rows 1 to 15
    {0x00C8, "VL 1-2 (Cal.)", "VL1-2(Cal.) - 0x00C8"},
    {0x00CA, "VL 2-3 (Cal.)", "VL2-3(Cal.) - 0x00CA"},
    {0x00CC, "VL 3-1 (Cal.)", "VL3-1(Cal.) - 0x00CC"},
    {0x00CE, "V1 THD(%)", "V1 THD(%) - 0x00CE"},
    {0x00D0, "V2 THD(%)", "V2 THD(%) - 0x00D0"},
    {0x00D2, "V3 THD(%)", "V3 THD(%) - 0x00D2"},
    {0x00D4, "I1 THD(%)", "I1 THD(%) - 0x00D4"},
    {0x00D6, "I2 THD(%)", "I2 THD(%) - 0x00D6"},
    {0x00D8, "I3 THD(%)", "I3 THD(%) - 0x00D8"},
    {0x00DA, "Sys. Volt THD(%)", "System Voltage THD(%) - 0x00DA"},
    {0x00DC, "Sys. Curr. THD(%)", "System Current THD(%) - 0x00DC"},
    {0x00E0, "I neutral", "I neutral - 0x00E0"},
    {0x00E2, "Run Hour", "Run Hour - 0x00E2"},
    {0x00E4, "On Hour", "On Hour - 0x00E4"},
    {0x00E6, "No. Of Interrupts", "No. Of Interrupts - 0x00E6"},
};

} // namespace

// Builds the catalogue once, on the first call, as a function-local static, and returns that same
// object on every later call. If the constructor throws, the static stays unbuilt and the next
// call tries again.
const register_catalogue& family_base_catalogue()
{
    // The shape is 27 rows, with three column groups of 27, 27 and 15 entries. Their sum, 69, must
    // equal the table's length or the constructor throws. Entries are taken in table order, so the
    // first 27 fill group 1, the next 27 fill group 2 and the last 15 fill group 3. Every row has
    // a choice-list text, so all 69 get choice indexes 0 to 68 in the same order. For example, "VA
    // Sum" at 0x0038 is row 2 of group 2: its value sits in row 2, sub-item 6, and its register
    // number reads 30001 + 56 = 30057.
    static const register_catalogue catalogue(family_base_rows, int(std::size(family_base_rows)),
                                              list_shape{27, {27, 27, 15}});
    // The object lives until the program ends, so references to it and pointers to its entries
    // stay valid. Gaps between offsets, such as none from 0x005C to 0x0062, are never checked:
    // only the row count and the shape matter. In the built list, rows 16 to 27 show groups 1 and
    // 2 only.
    return catalogue;
}
