#pragma once

// A meter behind a SimulatedGateway, for trying the tool by hand: it fills the
// gateway's registers with what a meter serves, with values that move.
//
// Input registers (function 4), for the meter family given:
//   0 to 366     32-bit floats: every measurement the family's list names, by
//                its unit: a three-phase load of about 230 V and 5 A per phase
//                and what follows from it (power, power factor, demands, line
//                voltages, THD, ...), 50 Hz, energy counters and hours that
//                only rise, readings kept from before a reset that stay, and
//                the clock registers of the DR62XX family. Unnamed registers
//                read 0.
//   400 to 778   DR62XX only: the harmonics list, in percent of the
//                fundamental (order 1 reads 100).
//   800 to 867   DR62XX only: the long-format energy list, 32-bit integers:
//                the same counters in whole units, overflow counts of 0.
//   512, 1024    the mapped-data blocks, 20 values of two registers each: the
//                values of the measurements that the user-assignable registers
//                name (holding registers 512 to 531 for the block at 512, 9500
//                to 9519 for the block at 1024), as they are when the block is
//                read, so a new assignment shows at the next read.
// Holding registers (functions 3, 6, 16): each set-up float reads as its own
// offset; the network blocks name 127.0.0.1 and the gateway's port; the
// user-assignable registers name the measurements at offsets 0, 2, ..., 38.

#include "catalogue/register_catalogue.h"

#include <QtGlobal>

class SimulatedGateway;

class SimulatedMeter
{
public:
    // Fills the registers for second 0 and has the gateway answer the
    // mapped-data reads. Call it before the gateway starts; networkPort is the
    // port the network blocks show. Where the families' lists name different
    // measurements at one register, the family decides which one it serves.
    SimulatedMeter(SimulatedGateway &gateway, quint16 networkPort,
                   meter_family family = meter_family::family_DR62XX);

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
    meter_family m_family;
};
