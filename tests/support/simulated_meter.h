#pragma once

// A meter behind a SimulatedGateway, for trying the tool by hand: it fills the
// gateway's registers with what a meter serves, with values that move.
//
// Input registers (function 4):
//   0 to 799     32-bit floats: the 3x measurements (volts, amps, power,
//                power factor and frequency where the lists show them) and the
//                harmonics; every other float drifts a little each second.
//   800 to 867   the long-format energy list, 32-bit integers: energy counters
//                that grow, overflow counts that stay small.
//   512, 1024    the mapped-data blocks, 20 values of two registers each: the
//                values of the measurements that the user-assignable registers
//                name (holding registers 512 to 531 for the block at 512, 9500
//                to 9519 for the block at 1024), as they are when the block is
//                read, so a new assignment shows at the next read.
// Holding registers (functions 3, 6, 16): each set-up float reads as its own
// offset; the network blocks name 127.0.0.1 and the gateway's port; the
// user-assignable registers name the measurements at offsets 0, 2, ..., 38.

#include <QtGlobal>

class SimulatedGateway;

class SimulatedMeter
{
public:
    // Fills the registers for second 0 and has the gateway answer the
    // mapped-data reads. Call it before the gateway starts; networkPort is the
    // port the network blocks show.
    SimulatedMeter(SimulatedGateway &gateway, quint16 networkPort);

    // The measurements and counters of a later second.
    void update(int second);

    // First registers of the two mapped-data blocks and of the user-assignable
    // registers that each follows.
    static constexpr quint16 mappedBlock = 512;
    static constexpr quint16 assignments = 512;
    static constexpr quint16 secondMappedBlock = 1024;
    static constexpr quint16 secondAssignments = 9500;
    static constexpr int mappedValues = 20;

    static constexpr quint16 firstEnergyRegister = 800;
    static constexpr int energyValues = 34;

private:
    void fillHoldingRegisters(quint16 networkPort);

    SimulatedGateway &m_gateway;
};
