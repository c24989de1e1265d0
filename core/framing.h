// How requests and answers are laid out on the port, one implementation per framing: RTU (a
// serial line, or RTU frames a gateway carries over TCP) and Modbus TCP. Each encodes a try of
// a request, frames the answer from the bytes that arrive and checks it; the link asks them
// and never which framing it has. A new framing is a new IFraming and a line in MakeFraming.
// Not for when to send, what to retry or how answers are paired (link.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "core/rtu.h"

namespace torvane {

enum class Framing { kRtu, kModbusTcp };

class IFraming {
  public:
    virtual ~IFraming() = default;
    // An answer that names the request it answers (a transaction id) can never be taken for
    // another's, however late: the link then needs no quiet window, no fence and no doubt.
    virtual bool AnswersNameTheirRequest() const = 0;
    // The bytes of one try of `request` (valid until the next call); `firstTry` begins its
    // tries, whose answers all count as its own.
    virtual std::span<const uint8_t> Encode(const Request& request, bool firstTry) = 0;
    // Makes ready for an answer to `request`; with `echo`, the request's own bytes come first.
    virtual void Expect(const Request& request, bool echo) = 0;
    // Takes bytes until an answer is framed or cannot be; the rest is the caller's.
    virtual AssemblyStep Feed(std::span<const uint8_t> bytes) = 0;
    // The answer just framed, checked against `request` (and its tries).
    virtual AnswerCheck Check(const Request& request) const = 0;
    // The answer just framed, from its function byte on (valid until the next Expect or Feed).
    virtual std::span<const uint8_t> Pdu() const = 0;
    // The bytes framed so far, whole: what a trace shows of an answer.
    virtual std::span<const uint8_t> Frame() const = 0;
};

std::unique_ptr<IFraming> MakeFraming(Framing framing);

}  // namespace torvane
