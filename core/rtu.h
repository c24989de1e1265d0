// Modbus RTU frames as values: requests built from what a pass wants (unit, function,
// register, value or count), the CRC, an assembler that frames an answer by its expected
// length, and one pure check of (request, answer).
// Not for deciding when to send, what to retry or what an answer means to a pass (link.h,
// pass.h); nothing here keeps state between frames but the assembler's own bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The digit helpers moved to their own header; the frame code does not use them, but the
// RTU tests still reach them through this one.
#include "core/hex.h"

namespace torvane {

constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
constexpr uint8_t kExceptionFlag = 0x80;
// The most registers one function 4 request may ask for.
constexpr uint16_t kMaxReadCount = 125;
// The most registers one function 16 request may write: its byte count and values must leave
// an RTU frame within 256 bytes.
constexpr uint16_t kMaxWriteCount = 123;

// CRC of `length` bytes; the high byte of the result goes on the wire first.
// Zero bytes give 0xFFFF.
uint16_t ModbusCrc16(const uint8_t* bytes, uint16_t length);

// What a pass asks of the drive. `word` is the register count of a read or a block write and
// the value of a single write: the two bytes that follow the address in the request, and the
// two bytes a write's answer echoes after it. A block write carries its values in `values`.
// Only a block write's first `word` values mean anything: they alone are copied and compared,
// and a read or a single write neither clears nor copies the room for them, which a request
// passes through several hands on its way to the wire.
struct Request {
    uint8_t unit = 1;
    uint8_t function = kReadInputRegisters;
    uint16_t address = 0;
    uint16_t word = 1;
    std::array<uint16_t, kMaxWriteCount> values;  // function 16: the first `word` of them

    Request() = default;
    Request(uint8_t u, uint8_t f, uint16_t a, uint16_t w)
        : unit(u), function(f), address(a), word(w) {}
    Request(const Request& other) { *this = other; }
    Request& operator=(const Request& other) {
        unit = other.unit;
        function = other.function;
        address = other.address;
        word = other.word;
        if (function == kWriteMultipleRegisters)
            std::copy_n(other.values.data(), ValuesInUse(), values.data());
        return *this;
    }
    size_t ValuesInUse() const {
        return function == kWriteMultipleRegisters ? std::min<size_t>(word, kMaxWriteCount) : 0;
    }

    friend bool operator==(const Request& a, const Request& b) {
        return a.unit == b.unit && a.function == b.function && a.address == b.address &&
               a.word == b.word &&
               std::equal(a.values.data(), a.values.data() + a.ValuesInUse(), b.values.data());
    }
};

inline Request BuildRead(uint8_t unit, uint16_t address, uint16_t count = 1) {
    return {unit, kReadInputRegisters, address, count};
}
inline Request BuildWrite(uint8_t unit, uint16_t address, uint16_t value) {
    return {unit, kWriteSingleRegister, address, value};
}
// `values` holds 1 to kMaxWriteCount values, for the registers from `address` on.
Request BuildWriteBlock(uint8_t unit, uint16_t address, std::span<const uint16_t> values);

// A read and a single write are eight bytes on the wire: unit, function, address, word, CRC.
// A block write adds a byte count and its values after the word.
constexpr size_t kRequestBytes = 8;
constexpr size_t kMaxRequestBytes = kRequestBytes + 1 + size_t{2} * kMaxWriteCount;

// A request's bytes: the array is as long as the longest request, `size` says how many count.
class RequestFrame {
  public:
    const uint8_t* data() const { return m_bytes.data(); }
    size_t size() const { return m_size; }
    const uint8_t* begin() const { return m_bytes.data(); }
    const uint8_t* end() const { return m_bytes.data() + m_size; }
    uint8_t operator[](size_t i) const { return m_bytes[i]; }
    operator std::span<const uint8_t>() const { return {m_bytes.data(), m_size}; }

  private:
    friend RequestFrame EncodeRtu(const Request& request);
    std::array<uint8_t, kMaxRequestBytes> m_bytes{};
    size_t m_size = 0;
};
RequestFrame EncodeRtu(const Request& request);
// The bytes after the function code, as both framings carry them: address and word, and for
// a block write the byte count and the values. Returns how many were put into `out`.
size_t EncodeRequestBody(const Request& request, uint8_t* out);

// Length of a normal answer to the request: a read of n registers 5 + 2n bytes, a write
// echo (single or block) 8. An exception answer is 5.
size_t AnswerLength(const Request& request);
constexpr size_t kExceptionAnswerBytes = 5;
constexpr size_t kMaxAnswerBytes = 5 + 2 * kMaxReadCount;

// How an answer fails, in the order the check looks: CRC, unit, exception, length (the byte
// count of a read), echo (a write answer that does not repeat the request). kFunction is an
// answer whose function fits neither the request nor its exception, so it cannot even be
// framed; kLineEcho an adapter's echo of the request that was missing or different.
enum class AnswerKind : uint8_t {
    kOk,
    kCrc,
    kUnit,
    kFunction,
    kLength,
    kEcho,
    kLineEcho,
    kException,
    kStale,          // Modbus TCP: an answer to an earlier request, told by its transaction id
    kLast = kStale,  // a new kind goes before this line, and kLast names it
};
// How many kinds there are: the size of a table indexed by AnswerKind.
constexpr int kAnswerKinds = static_cast<int>(AnswerKind::kLast) + 1;

struct AnswerCheck {
    AnswerKind kind = AnswerKind::kOk;
    uint8_t exceptionCode = 0;  // for kException
};

// One step of framing an answer from the bytes that arrive, in either framing.
struct AssemblyStep {
    enum class Status { kNeedMore, kFramed, kUnframeable };
    Status status = Status::kNeedMore;
    size_t consumed = 0;                // bytes of the input taken
    AnswerKind kind = AnswerKind::kOk;  // for kUnframeable
};

// The check of a complete frame (as AnswerAssembler framed it) against its request.
AnswerCheck CheckRtuAnswer(const Request& request, std::span<const uint8_t> frame);
// What both framings check once unit and CRC are right: the function byte and what follows
// it (an exception, a read's byte count, a write's echo).
AnswerCheck CheckPdu(const Request& request, std::span<const uint8_t> pdu);

// Frames one answer from the bytes that arrive after a request, by the length the request
// and the answer's function byte call for; a read answer whose byte count says otherwise is
// framed at that length instead where its CRC holds there. With `echo`, the request's own
// eight bytes are expected first and dropped, as a two-wire adapter without echo suppression
// hands them back.
class CAnswerAssembler {
  public:
    using Status = AssemblyStep::Status;
    using Step = AssemblyStep;

    void Expect(const Request& request, bool echo);
    // Takes bytes until the answer is framed or cannot be; the rest is the caller's.
    Step Feed(std::span<const uint8_t> bytes);
    // The framed answer (valid after kFramed, until the next Expect or Feed).
    std::span<const uint8_t> Frame() const { return {m_buffer.data(), m_length}; }
    // True once some byte of an answer (not of the echo) has arrived.
    bool Started() const { return m_length > 0; }

  private:
    bool CrcHolds() const;

    RequestFrame m_request{};
    uint8_t m_function = 0;
    size_t m_echoLeft = 0;
    size_t m_expected = 0;  // 0 until the function byte has told the length
    size_t m_counted = 0;   // a read answer's length by its byte count; 0 until known
    size_t m_normalLength = 0;
    size_t m_length = 0;
    std::array<uint8_t, kMaxAnswerBytes> m_buffer{};
};

}  // namespace torvane
