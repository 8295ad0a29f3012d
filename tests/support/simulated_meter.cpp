#include "simulated_meter.h"

#include "simulated_gateway.h"

#include "catalogue/register_catalogue.h"

#include <QDate>
#include <QTime>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr quint16 lastHoldingRegister = 9998;

// Start registers of the network parameter blocks the meter families keep.
constexpr quint16 networkBlocks[] = {80, 106, 134, 170, 6356};

// The values of the measurements that the user-assignable registers from
// assignmentStart name, in the block's twenty slots.
void fillMappedBlock(SimulatedGateway &gateway, quint16 block, quint16 assignmentStart)
{
    for (int slot = 0; slot < SimulatedMeter::mappedValues; ++slot) {
        const quint16 measurement = gateway.holdingRegister(quint16(assignmentStart + slot));
        gateway.setInputInt32(quint16(block + 2 * slot), gateway.inputInt32(measurement));
    }
}

// The load: three phases of about 230 V and 5 A at a power factor near 0.95.
constexpr double nominalVolts = 230.0;
constexpr double nominalAmps = 5.0;
constexpr double nominalPowerFactor = 0.95;
constexpr double nominalVA = 3 * nominalVolts * nominalAmps;
constexpr double nominalWatts = nominalVA * nominalPowerFactor;
constexpr double nominalVars = 1077.0; // nominalVA * sin(acos(nominalPowerFactor))

// The counters at second 0, in Wh, varh, VAh, Ah and hours, and what they were
// before the last reset (the "Old" registers, which stay).
struct Counters
{
    double importWh = 4182650.0;
    double exportWh = 1520.0;
    double capacitiveVarh = 22480.0;
    double inductiveVarh = 1356200.0;
    double vah = 4401300.0;
    double ah = 18640.0;
    double generatorVah = 31850.0;
    double runHours = 8735.2;
    double onHours = 9120.7;
};
constexpr Counters oldCounters {1952400.0, 860.0, 10240.0, 641300.0, 2060150.0, 0.0, 31200.0, 4380.5, 4512.25};
constexpr double generatorRunHours = 412.5;
constexpr double generatorOnHours = 430.75;
constexpr double oldGeneratorRunHours = 96.25;
constexpr double oldGeneratorOnHours = 101.5;

// Energy counters only rise: with the load for the import side, slowly for the rest.
Counters countersAt(double t)
{
    Counters counters;
    counters.importWh += t * nominalWatts / 3600.0;
    counters.exportWh += t / 3600.0;
    counters.capacitiveVarh += t / 7200.0;
    counters.inductiveVarh += t * nominalVars / 3600.0;
    counters.vah += t * nominalVA / 3600.0;
    counters.ah += t * 3 * nominalAmps / 3600.0;
    counters.generatorVah += t / 3600.0;
    counters.runHours += t / 3600.0;
    counters.onHours += t / 3600.0;
    return counters;
}

double sum(const double (&values)[3])
{
    return values[0] + values[1] + values[2];
}

double degrees(double radians)
{
    return radians * 180.0 / std::numbers::pi;
}

// Everything the meter shows at one second; its values move slowly, in waves of
// most of a minute or longer, and stay in their bands.
struct Readings
{
    explicit Readings(int second);

    // The 3x float at `offset` as a meter of `family` names it; NaN for a
    // register that no family names.
    double measurement(meter_family family, quint16 offset) const;
    // The long-format energy list's integer at `offset`.
    qint32 longEnergy(quint16 offset) const;
    // Order `order` of a phase's voltage or current, in percent of the fundamental.
    double harmonic(bool voltage, int order, int phase) const;

    double t;
    double volts[3], amps[3], powerFactor[3], watts[3], va[3], vars[3], angle[3];
    double frequency;
    Counters now;
    Counters lastUpdate; // the counters as the "on update rate" registers keep them
    QDate date;
    QTime time;
};

Readings::Readings(int second)
    : t(second)
    , frequency(50.0 + 0.02 * std::sin(t / 10.0))
    , now(countersAt(t))
    , lastUpdate(countersAt(60.0 * std::floor(t / 60.0)))
{
    for (int phase = 0; phase < 3; ++phase) {
        volts[phase] = nominalVolts + 2.0 * std::sin(t / 20.0 + phase);
        amps[phase] = nominalAmps + 0.5 * std::sin(t / 15.0 + 2 * phase);
        powerFactor[phase] = nominalPowerFactor + 0.03 * std::sin(t / 40.0 + 0.5 * phase);
        va[phase] = volts[phase] * amps[phase];
        watts[phase] = va[phase] * powerFactor[phase];
        vars[phase] = std::sqrt(va[phase] * va[phase] - watts[phase] * watts[phase]);
        angle[phase] = degrees(std::acos(powerFactor[phase]));
    }
    // The meter's clock: 08:00 on Monday 18 March 2024 at second 0.
    const qint64 clock = 8 * 3600 + qint64(second);
    date = QDate(2024, 3, 18).addDays(clock / 86400);
    time = QTime(0, 0).addSecs(int(clock % 86400));
}

double Readings::measurement(meter_family family, quint16 offset) const
{
    const bool dr62xx = family == meter_family::family_DR62XX;
    const bool family2 = family == meter_family::family_2;
    const bool newQM = family == meter_family::family_NewQM;
    const int phase = (offset % 6) / 2; // of the per-phase triples from 0x0000 to 0x0028
    const double systemPowerFactor = sum(watts) / sum(va);
    const double slowSwing = 1.0 + 0.03 * std::sin(t / 600.0); // demands follow the load slowly
    const QDate powerDownDate(2024, 3, 17);
    const QTime powerDownTime(22, 41);

    switch (offset) {
    case 0x00: case 0x02: case 0x04: return volts[phase];
    case 0x06: case 0x08: case 0x0A: return amps[phase];
    case 0x0C: case 0x0E: case 0x10: return watts[phase];
    case 0x12: case 0x14: case 0x16: return va[phase];
    case 0x18: case 0x1A: case 0x1C: return vars[phase];
    case 0x1E: case 0x20: case 0x22: return powerFactor[phase];
    case 0x24: case 0x26: case 0x28: return angle[phase];
    case 0x2A: return sum(volts) / 3;
    case 0x2C: return sum(volts);
    case 0x2E: return sum(amps) / 3;
    case 0x30: return sum(amps);
    case 0x32: return sum(watts) / 3;
    case 0x34: return sum(watts);
    case 0x36: return sum(va) / 3;
    case 0x38: return sum(va);
    case 0x3A: return sum(vars) / 3;
    case 0x3C: return sum(vars);
    case 0x3E: return sum(powerFactor) / 3;
    case 0x40: return systemPowerFactor;
    case 0x42: return sum(angle) / 3;
    case 0x44: return degrees(std::acos(systemPowerFactor));
    case 0x46: return frequency;
    case 0x48: return now.importWh;
    case 0x4A: return now.exportWh;
    case 0x4C: return now.capacitiveVarh;
    case 0x4E: return now.inductiveVarh;
    case 0x50: return now.vah;
    case 0x52: return family2 ? now.generatorVah : now.ah;
    case 0x54: return nominalWatts * slowSwing;
    case 0x56: return nominalWatts * 1.22;
    case 0x58: return 0.0;
    case 0x5A: return 45.0;
    // The DR62XX family has its reactive demands where the others keep the
    // maximum demands from before a reset.
    case 0x5C: return dr62xx ? 0.0 : 3850.0;
    case 0x5E: return dr62xx ? 35.0 : 60.0;
    case 0x60: return dr62xx ? nominalVars * slowSwing : 4020.0;
    case 0x62: return dr62xx ? 1290.0 : 5.9;
    case 0x64: return nominalVA * slowSwing;
    case 0x66: return nominalVA * 1.2;
    case 0x68: return nominalAmps * slowSwing;
    case 0x6A: return 6.1;
    // Overflow counts and the counters they belong to; the NewQM family has
    // only overflow counts here.
    case 0x6C: case 0x70: case 0x74: case 0x78: case 0x7C: case 0x80: return 0.0;
    case 0x6E: return newQM ? 0.0 : now.importWh;
    case 0x72: return newQM ? 0.0 : now.exportWh;
    case 0x76: return newQM ? 0.0 : now.capacitiveVarh;
    case 0x7A: return now.inductiveVarh;
    case 0x7E: return now.vah;
    case 0x82: return now.generatorVah;
    case 0x84: return 236.4;
    case 0x86: return 221.8;
    case 0x88: return 1500.0 + 2.0 * std::sin(t / 7.0);
    case 0x8A: return family2 ? 1.0 : 1000.0; // generator running; impulses per kWh
    case 0x8C: return 6.3;
    case 0x8E: return 3.1;
    case 0x90: return lastUpdate.importWh;
    case 0x92: return lastUpdate.exportWh;
    case 0x94: return lastUpdate.capacitiveVarh;
    case 0x96: return lastUpdate.inductiveVarh;
    case 0x98: return lastUpdate.vah;
    case 0x9A: return lastUpdate.generatorVah;
    case 0x9C: case 0x9E: case 0xA0: case 0xA2: case 0xA4: case 0xA6: return 0.0;
    case 0xA8: case 0xAC: case 0xB0: case 0xB4: case 0xB8: case 0xBC: return 0.0;
    case 0xAA: case 0xF6: return oldCounters.importWh;
    case 0xAE: case 0xF8: return oldCounters.exportWh;
    case 0xB2: return oldCounters.capacitiveVarh;
    case 0xB6: return oldCounters.inductiveVarh;
    case 0xBA: return oldCounters.vah;
    case 0xBE: return oldCounters.generatorVah;
    case 0xC0: return 2850.0;
    case 0xC2: return 4.3;
    case 0xC4: return 2700.0;
    case 0xC6: return 4.1;
    case 0xC8: case 0xCA: case 0xCC: {
        // Between two phases 120 degrees apart.
        const double a = volts[(offset - 0xC8) / 2];
        const double b = volts[((offset - 0xC8) / 2 + 1) % 3];
        return std::sqrt(a * a + b * b + a * b);
    }
    case 0xCE: case 0xD0: case 0xD2: return 2.1 + 0.3 * std::sin(t / 50.0 + (offset - 0xCE) / 2);
    case 0xD4: case 0xD6: case 0xD8: return 8.5 + 1.0 * std::sin(t / 45.0 + (offset - 0xD4) / 2);
    case 0xDA: return 2.1 + 0.1 * std::sin(t / 50.0);
    case 0xDC: return 8.5 + 0.3 * std::sin(t / 45.0);
    case 0xE0: {
        // What the three phase currents, 120 degrees apart, leave over.
        const double x = amps[0] - 0.5 * (amps[1] + amps[2]);
        const double y = std::sqrt(3.0) / 2.0 * (amps[1] - amps[2]);
        return std::hypot(x, y);
    }
    case 0xE2: return now.runHours;
    case 0xE4: return now.onHours;
    case 0xE6: return 37.0;
    case 0xE8: return now.exportWh;
    case 0xEA: return now.generatorVah;
    case 0xEC: return generatorRunHours;
    case 0xEE: return generatorOnHours;
    case 0xF0: return 5.0;
    case 0xF2: return now.runHours + generatorRunHours;
    case 0xF4: return now.onHours + generatorOnHours;
    case 0xFA: return oldCounters.runHours;
    case 0xFC: return oldGeneratorRunHours;
    case 0xFE: return oldCounters.onHours;
    case 0x100: return oldGeneratorOnHours;
    case 0x102: return oldCounters.runHours + oldGeneratorRunHours;
    case 0x104: return oldCounters.onHours + oldGeneratorOnHours;
    case 0x106: return 12.0;
    case 0x108: return 2.0;
    case 0x10A: return 1.0; // relay 1 on
    case 0x10C: return 0.0;
    case 0x10E: return 3850.0;
    case 0x110: return 60.0;
    case 0x112: return 40.0;
    case 0x114: return 1240.0;
    case 0x116: return 4020.0;
    case 0x118: return 5.9;
    case 0x124: return time.minute();
    case 0x126: return time.hour();
    case 0x128: return date.dayOfWeek();
    case 0x12A: return date.day();
    case 0x12C: return date.month();
    case 0x12E: return date.year();
    case 0x130: return date.day() * 10000 + date.month() * 100 + date.year() % 100;
    case 0x132: return time.hour() * 10000 + time.minute() * 100 + time.second();
    case 0x14C: return 1.0; // phases in sequence
    case 0x150: return 38.5 + 0.5 * std::sin(t / 600.0); // degrees Celsius
    case 0x158: return powerDownTime.minute();
    case 0x15A: return powerDownTime.hour();
    case 0x15C: return powerDownDate.dayOfWeek();
    case 0x15E: return powerDownDate.day();
    case 0x160: return powerDownDate.month();
    case 0x162: return powerDownDate.year();
    case 0x164: return 5.0; // seconds
    case 0x166: return 10.0;
    case 0x168: return 3.0;
    case 0x16A: return 6.0;
    case 0x16C: return 12.0;
    case 0x16E: return 4.0;
    default: return std::numeric_limits<double>::quiet_NaN();
    }
}

qint32 Readings::longEnergy(quint16 offset) const
{
    const auto whole = [](double value) { return qint32(std::floor(value)); };
    switch (offset) {
    case 0x320: return whole(now.importWh);
    case 0x322: return whole(now.exportWh);
    case 0x324: return whole(now.capacitiveVarh);
    case 0x326: return whole(now.inductiveVarh);
    case 0x328: return whole(now.vah);
    case 0x338: return whole(lastUpdate.importWh);
    case 0x33A: return whole(lastUpdate.exportWh);
    case 0x33C: return whole(lastUpdate.capacitiveVarh);
    case 0x33E: return whole(lastUpdate.inductiveVarh);
    case 0x340: return whole(lastUpdate.vah);
    case 0x352: return whole(oldCounters.importWh);
    case 0x356: return whole(oldCounters.exportWh);
    case 0x35A: return whole(oldCounters.capacitiveVarh);
    case 0x35E: return whole(oldCounters.inductiveVarh);
    case 0x362: return whole(oldCounters.vah);
    default: return 0; // overflow counts
    }
}

double Readings::harmonic(bool voltage, int order, int phase) const
{
    if (order == 1)
        return 100.0;
    // Odd orders stronger than even ones, falling with the order; currents
    // carry more than voltages.
    const double size = voltage ? (order % 2 ? 3.0 : 0.3) : (order % 2 ? 30.0 : 1.0);
    return size / order * (1.0 + 0.1 * std::sin(t / 30.0 + order + 2 * phase));
}

} // namespace

SimulatedMeter::SimulatedMeter(SimulatedGateway &gateway, quint16 networkPort, meter_family family)
    : m_gateway(gateway)
    , m_family(family)
{
    fillHoldingRegisters(networkPort);
    update(0);
    // The hook holds the gateway only: it stays valid as long as the gateway runs.
    gateway.setBeforeReply([&gateway](const SimulatedGateway::Request &request) {
        // Only the mapped-data read, which starts at a block, refreshes it:
        // the block at 512 lies among the harmonics of the meters whose block
        // is at 1024, and their harmonics reads start elsewhere.
        if (request.function != 4)
            return;
        if (request.start == mappedBlock)
            fillMappedBlock(gateway, mappedBlock, assignments);
        else if (request.start == secondMappedBlock)
            fillMappedBlock(gateway, secondMappedBlock, secondAssignments);
    });
}

void SimulatedMeter::fillHoldingRegisters(quint16 networkPort)
{
    // Each set-up value reads as its own offset: easy to tell apart on screen.
    for (int offset = 0; offset <= lastHoldingRegister; offset += 2)
        m_gateway.setHoldingFloat(quint16(offset), float(offset));

    const char hostName[] = "SIMGATEWAY\0\0\0\0\0"; // 16 bytes
    for (quint16 start : networkBlocks) {
        m_gateway.setHoldingRegister(start + 0, 0x7F00); // 127.0.0.1
        m_gateway.setHoldingRegister(start + 1, 0x0001);
        m_gateway.setHoldingRegister(start + 2, 0xFF00); // 255.0.0.0
        m_gateway.setHoldingRegister(start + 3, 0x0000);
        m_gateway.setHoldingRegister(start + 4, 0x7F00); // 127.0.0.1
        m_gateway.setHoldingRegister(start + 5, 0x0001);
        m_gateway.setHoldingRegister(start + 6, 0);
        m_gateway.setHoldingRegister(start + 7, networkPort);
        for (int i = 0; i < 8; ++i) {
            m_gateway.setHoldingRegister(quint16(start + 8 + i),
                                         quint16((quint8(hostName[2 * i]) << 8) | quint8(hostName[2 * i + 1])));
        }
    }

    for (quint16 start : {assignments, secondAssignments}) {
        for (int i = 0; i < mappedValues; ++i)
            m_gateway.setHoldingRegister(quint16(start + i), quint16(2 * i));
    }
}

void SimulatedMeter::update(int second)
{
    const Readings readings(second);
    for (const catalogue_entry &entry : catalogue_of(m_family).entries()) {
        if (!entry.is_filler())
            m_gateway.setInputFloat(entry.register_offset, float(readings.measurement(m_family, entry.register_offset)));
    }
    if (m_family != meter_family::family_DR62XX)
        return;
    for (const catalogue_entry &entry : harmonics_catalogue().entries()) {
        const bool voltage = entry.entry_row % 2 == 1;
        const int phase = (entry.entry_column - 2) / 4;
        m_gateway.setInputFloat(entry.register_offset,
                                float(readings.harmonic(voltage, (entry.entry_row + 1) / 2, phase)));
    }
    for (const catalogue_entry &entry : long_energy_catalogue().entries())
        m_gateway.setInputInt32(entry.register_offset, readings.longEnergy(entry.register_offset));
}
