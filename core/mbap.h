// Modbus TCP frames as values, for a drive behind an Ethernet gateway: the request with its
// MBAP header (transaction id, protocol 0, length, unit), an assembler that frames an answer
// by the header's length, and the check of (request, answer). No CRC: TCP carries the bytes
// intact, and the transaction id says which request an answer belongs to.
// Not for RTU frames carried over TCP, which are RTU frames (rtu.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rtu.h"

namespace torvane {

constexpr size_t kMbapHeaderBytes = 7;
// A read's or a single write's length; a block write adds its byte count and values.
constexpr size_t kMbapRequestBytes = kMbapHeaderBytes + 5;
constexpr size_t kMaxMbapRequestBytes = kMbapRequestBytes + 1 + size_t{2} * kMaxWriteCount;

class MbapFrame {
  public:
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_size; }
    const uint8_t* begin() const { return m_bytes.data(); }
    const uint8_t* end() const { return m_bytes.data() + m_size; }
    operator std::span<const uint8_t>() const { return {m_bytes.data(), m_size}; }

  private:
    friend void EncodeMbapInto(MbapFrame& frame, const Request& request, uint16_t transaction);
    std::array<uint8_t, kMaxMbapRequestBytes> m_bytes{};
    size_t m_size = 0;
};
MbapFrame EncodeMbap(const Request& request, uint16_t transaction);
// The same over a frame kept for the purpose, as the link sends one per request: only the
// bytes of the new frame are written.
void EncodeMbapInto(MbapFrame& frame, const Request& request, uint16_t transaction);

// The check of a framed answer: its transaction id must be one of [firstTransaction,
// lastTransaction] (the tries of the request; kStale otherwise: an answer owed to something
// asked before, to be dropped), then unit, exception, byte count, echo as for RTU.
AnswerCheck CheckMbapAnswer(const Request& request, uint16_t firstTransaction,
                            uint16_t lastTransaction, std::span<const uint8_t> frame);

// Frames one answer by the length its header gives.
class CMbapAssembler {
  public:
    void Expect() { m_length = 0; }
    AssemblyStep Feed(std::span<const uint8_t> bytes);
    std::span<const uint8_t> Frame() const { return {m_buffer.data(), m_length}; }

  private:
    size_t m_length = 0;
    std::array<uint8_t, kMbapHeaderBytes + 256> m_buffer{};
};

}  // namespace torvane
