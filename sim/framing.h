// Where one request ends and the next begins: RTU frames by silence at the line rate, and
// Modbus TCP frames by the length in their MBAP header; also the RTU CRC.
// Not for what a frame means (slave.h) or for reading the bytes (transport.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace torvane::sim {

using Clock = std::chrono::steady_clock;

// Bit by bit on purpose: the program under test uses the table-driven form, and a
// simulator sharing its code would share its mistakes. Returns the value whose low byte
// goes on the wire first.
uint16_t Crc16(const uint8_t* bytes, size_t length);
void AppendCrc(std::vector<uint8_t>& frame);
// Whether the last two bytes are the CRC of the rest (and there is a rest).
bool CrcHolds(const std::vector<uint8_t>& frame);

struct Frame {
    std::vector<uint8_t> bytes;
    Clock::time_point firstByte, lastByte;  // when they were read
    bool overlong = false;                  // longer than any Modbus frame: bytes cut short
};

// Splits the incoming bytes into frames. The caller feeds what it reads with the time it
// read it, asks for the deadline to wait for, and ticks when that wait ran out.
class Framer {
  public:
    virtual ~Framer() = default;
    // False when the stream can no longer be split (a TCP length out of range): the
    // connection has to go.
    virtual bool Feed(const uint8_t* bytes, size_t length, Clock::time_point now) = 0;
    // Closes the frame under way when its silence has run out by `now`.
    virtual void Tick(Clock::time_point now) = 0;
    // When the frame under way will be closed by silence, if one is under way.
    virtual std::optional<Clock::time_point> Deadline() const = 0;
    // Forgets everything, for a new connection.
    virtual void Reset() = 0;

    bool Ready() const { return !m_ready.empty(); }
    Frame Take();

  protected:
    std::deque<Frame> m_ready;
};

// RTU: a frame ends after `silence` without a byte, whatever its length.
class SilenceFramer final : public Framer {
  public:
    explicit SilenceFramer(Clock::duration silence) : m_silence(silence) {}
    bool Feed(const uint8_t* bytes, size_t length, Clock::time_point now) override;
    void Tick(Clock::time_point now) override;
    std::optional<Clock::time_point> Deadline() const override;
    void Reset() override;

  private:
    void Close();

    Clock::duration m_silence;
    std::optional<Frame> m_current;
};

// Modbus TCP: transaction id, protocol id, length (of what follows), unit id, PDU.
class MbapFramer final : public Framer {
  public:
    bool Feed(const uint8_t* bytes, size_t length, Clock::time_point now) override;
    void Tick(Clock::time_point) override {}
    std::optional<Clock::time_point> Deadline() const override { return std::nullopt; }
    void Reset() override;

  private:
    std::vector<uint8_t> m_buffer;
    Clock::time_point m_firstByte{};
};

inline constexpr size_t kMbapHeaderBytes = 7;  // up to and including the unit id

}  // namespace torvane::sim
