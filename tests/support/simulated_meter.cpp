#include "simulated_meter.h"

#include "simulated_gateway.h"

#include "catalogue/register_catalogue.h"

#include <cmath>

namespace {

constexpr quint16 lastFloatRegister = 798;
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

// The long-format energy list: counters in whole units that grow with time,
// overflow counts of a few, and the readings kept from before a reset.
void updateEnergyCounters(SimulatedGateway &gateway, int second)
{
    int index = 0;
    for (const catalogue_entry &entry : long_energy_catalogue().entries()) {
        qint32 value = 0;
        if (entry.is_filler())
            value = 0;
        else if (entry.list_name.contains(QLatin1String("OF Count")))
            value = index % 3;
        else if (entry.list_name.startsWith(QLatin1String("Old")))
            value = 2000000 + 10000 * index;
        else
            value = 1000000 + 25000 * index + second * (1 + index % 4);
        gateway.setInputInt32(entry.register_offset, value);
        ++index;
    }
}

} // namespace

SimulatedMeter::SimulatedMeter(SimulatedGateway &gateway, quint16 networkPort)
    : m_gateway(gateway)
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
    const double t = second;
    float volts[3], amps[3];
    for (int phase = 0; phase < 3; ++phase) {
        volts[phase] = float(230.0 + 2.0 * std::sin(t / 20.0 + phase));
        amps[phase] = float(5.0 + 0.5 * std::sin(t / 15.0 + 2 * phase));
    }
    const float powerFactor = float(0.95 + 0.03 * std::sin(t / 40.0));

    // Everything else first, so the named measurements below win.
    for (int offset = 0; offset <= lastFloatRegister; offset += 2)
        m_gateway.setInputFloat(quint16(offset), float(offset / 2 + 0.01 * (second % 100)));

    for (int phase = 0; phase < 3; ++phase) {
        const float va = volts[phase] * amps[phase];
        const float watts = va * powerFactor;
        m_gateway.setInputFloat(quint16(0 + 2 * phase), volts[phase]);
        m_gateway.setInputFloat(quint16(6 + 2 * phase), amps[phase]);
        m_gateway.setInputFloat(quint16(12 + 2 * phase), watts);
        m_gateway.setInputFloat(quint16(18 + 2 * phase), va);
        m_gateway.setInputFloat(quint16(24 + 2 * phase), std::sqrt(va * va - watts * watts));
        m_gateway.setInputFloat(quint16(30 + 2 * phase), powerFactor);
    }
    m_gateway.setInputFloat(70, float(50.0 + 0.02 * std::sin(t / 10.0)));

    updateEnergyCounters(m_gateway, second);
}
