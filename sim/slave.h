// What the simulated drives answer: a request's unit and PDU in, the answer's PDU (or
// silence) and the journal line out, for every unit it plays, with the fault switches
// that change what a drive does (silent, exception, ignored writes, block reads).
// Not for framing, timing or the faults that damage an answer on its way (drivesim.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/options.h"
#include "sim/store.h"

namespace torvane::sim {

struct Reply {
    bool answer = false;       // false: stay silent
    std::vector<uint8_t> pdu;  // function code and data, or function | 0x80 and a code
    std::string journal;       // without its newline; empty: "?" and the frame's bytes
    // The registers the request names, for the faults tied to addresses (wrong unit, bad
    // CRC) that the caller applies.
    uint16_t first = 0;
    unsigned count = 0;
};

class Slave {
  public:
    Slave(const Options& options, std::map<uint8_t, Registers> units)
        : m_o(options), m_units(std::move(units)) {}

    // Whether a frame for this unit is one of ours to act on: one of the units, or 0
    // (broadcast) when 0 is not one of them (over Modbus TCP it may be).
    bool Serves(uint8_t unit) const { return unit == 0 || m_units.count(unit) != 0; }
    // What a gateway answers for a unit behind it that did not answer.
    static Reply TargetFailed(const uint8_t* pdu, size_t size);
    // A request whose frame (CRC, or MBAP header) was sound, for a unit it Serves.
    Reply Handle(uint8_t unit, const uint8_t* pdu, size_t size);

    const std::map<uint8_t, Registers>& Units() const { return m_units; }

  private:
    Reply Broadcast(const uint8_t* pdu, size_t size);
    std::string UnitTag(uint8_t unit) const;

    const Options& m_o;
    std::map<uint8_t, Registers> m_units;
};

}  // namespace torvane::sim
