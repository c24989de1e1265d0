// The drives' answers to sound requests: reads of 1 to 125 registers, single writes, block
// writes of 1 to 123 registers, broadcast writes, refusals with the exception code the standard
// gives, a gateway's answer for a unit it cannot reach, and the fault switches that change what a
// drive does. Not for framing or timing.
#include "sim/slave.h"

#include <cstdio>

#include "sim/faults.h"

namespace torvane::sim {
namespace {

constexpr uint8_t kIllegalFunction = 0x01;
constexpr uint8_t kIllegalDataValue = 0x03;

// The PDU length a function fixes, or 0 when it does not fix one.
size_t FixedLength(uint8_t function) {
    return function == 3 || function == 4 || function == 6 ? 5 : 0;
}

// A frame whose length does not fit its function is as damaged as one with a bad CRC.
bool LengthFits(const uint8_t* pdu, size_t size) {
    if (size < 1) return false;
    if (const size_t fixed = FixedLength(pdu[0])) return size == fixed;
    if (pdu[0] == 16) return size >= 6 && size == 6u + pdu[5];
    return true;
}

bool HoldsAll(const Registers& registers, uint16_t first, unsigned count) {
    if (first + count - 1 > 0xFFFF) return false;
    for (unsigned k = 0; k < count; ++k)
        if (registers.count(static_cast<uint16_t>(first + k)) == 0) return false;
    return true;
}

std::string Format(const char* format, unsigned a, unsigned b) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string Slave::UnitTag(uint8_t unit) const {
    return m_units.size() > 1 ? std::to_string(unit) + ": " : std::string();
}

Reply Slave::Handle(uint8_t unit, const uint8_t* pdu, size_t size) {
    Reply r;
    if (!LengthFits(pdu, size)) return r;
    if (unit == 0 && m_units.count(0) == 0) return Broadcast(pdu, size);
    const uint8_t function = pdu[0];
    const uint16_t address = size >= 3 ? static_cast<uint16_t>(pdu[1] << 8 | pdu[2]) : 0;
    const uint16_t word = size >= 5 ? static_cast<uint16_t>(pdu[3] << 8 | pdu[4]) : 0;
    r.first = address;
    r.count = 1;
    if (function == 4) {
        r.journal = UnitTag(unit) + Format(word == 1 ? "R %04X" : "R %04X %u", address, word);
        if (word >= 1 && word <= kMaxReadCount) r.count = word;
    } else if (function == 6) {
        r.journal = UnitTag(unit) + Format("W %04X %04X", address, word);
    } else if (function == 16) {
        r.journal = UnitTag(unit) + Format("W %04X %u", address, word);
        if (word >= 1 && word <= kMaxWriteCount) r.count = word;
    }
    if (size >= 3 && m_o.silent.Touches(r.first, r.count)) return r;

    r.answer = true;
    const auto refuse = [&](uint8_t code) { r.pdu = {uint8_t(function | 0x80), code}; };
    Registers& registers = m_units.at(unit);
    const bool block = (function == 4 || function == 16) && word > 1;
    if (function != 4 && function != 6 && function != 16) {
        refuse(kIllegalFunction);
    } else if (block && m_o.blocks != BlockReads::kAllow) {
        if (m_o.blocks == BlockReads::kRefuse) refuse(kBlockRefusalCode);
        r.answer = m_o.blocks == BlockReads::kRefuse;
    } else if (function == 4 && (word == 0 || word > kMaxReadCount)) {
        refuse(kIllegalDataValue);
    } else if (function == 16 && (word == 0 || word > kMaxWriteCount || pdu[5] != 2 * word)) {
        refuse(kIllegalDataValue);
    } else if (m_o.exception.Touches(r.first, r.count)) {
        refuse(kFaultExceptionCode);
    } else if (!HoldsAll(registers, address, r.count)) {
        refuse(kUnknownRegisterCode);
    } else if (function == 4) {
        r.pdu = {function, static_cast<uint8_t>(2 * r.count)};
        for (unsigned k = 0; k < r.count; ++k) {
            const uint16_t value = registers[static_cast<uint16_t>(address + k)];
            r.pdu.push_back(static_cast<uint8_t>(value >> 8));
            r.pdu.push_back(static_cast<uint8_t>(value));
        }
    } else if (function == 16) {
        for (unsigned k = 0; k < r.count; ++k) {
            const uint16_t at = static_cast<uint16_t>(address + k);
            if (!m_o.ignoreWrites.Has(at))
                registers[at] = static_cast<uint16_t>(pdu[6 + 2 * k] << 8 | pdu[7 + 2 * k]);
        }
        r.pdu.assign(pdu, pdu + 5);  // the function, address and quantity echoed
    } else {
        if (!m_o.ignoreWrites.Has(address)) registers[address] = word;
        r.pdu.assign(pdu, pdu + size);
    }
    return r;
}

// Names no registers, so no fault tied to addresses falls on it.
Reply Slave::TargetFailed(const uint8_t* pdu, size_t size) {
    Reply r;
    if (size < 1) return r;
    r.answer = true;
    r.pdu = {static_cast<uint8_t>(pdu[0] | 0x80), kGatewayNoAnswerCode};
    return r;
}

// Unit 0: a write is done by every unit that would have done it on its own, and nobody
// answers, refusals included. Nothing else is meaningful as a broadcast.
Reply Slave::Broadcast(const uint8_t* pdu, size_t size) {
    Reply r;
    if (pdu[0] != 6 || size != 5) return r;
    const uint16_t address = static_cast<uint16_t>(pdu[1] << 8 | pdu[2]);
    const uint16_t word = static_cast<uint16_t>(pdu[3] << 8 | pdu[4]);
    r.journal = Format("B %04X %04X", address, word);
    if (m_o.silent.Has(address) || m_o.exception.Has(address) || m_o.ignoreWrites.Has(address))
        return r;
    for (auto& [unit, registers] : m_units) {
        const auto reg = registers.find(address);
        if (reg != registers.end()) reg->second = word;
    }
    return r;
}

}  // namespace torvane::sim
