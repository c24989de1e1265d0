// The two framings behind IFraming. Not for the frames' layout itself (rtu.cpp, mbap.cpp).
#include "core/framing.h"

#include "core/mbap.h"

namespace torvane {

namespace {

// Encode ignores firstTry. Any echo of the request is left to the assembler, which Expect tells
// about it.
class CRtuFraming final : public IFraming {
  public:
    bool AnswersNameTheirRequest() const override { return false; }
    std::span<const uint8_t> Encode(const Request& request, bool) override {
        m_frame = EncodeRtu(request);
        return m_frame;
    }
    void Expect(const Request& request, bool echo) override { m_assembler.Expect(request, echo); }
    AssemblyStep Feed(std::span<const uint8_t> bytes) override { return m_assembler.Feed(bytes); }
    AnswerCheck Check(const Request& request) const override {
        return CheckRtuAnswer(request, m_assembler.Frame());
    }
    std::span<const uint8_t> Pdu() const override {
        const std::span<const uint8_t> frame = m_assembler.Frame();
        // A framed answer of n bytes gives n-3 bytes from index 1. For example, a 7-byte answer
        // yields 4 bytes.
        return frame.subspan(1, frame.size() - 3);  // unit and CRC off
    }
    std::span<const uint8_t> Frame() const override { return m_assembler.Frame(); }

  private:
    RequestFrame m_frame{};
    CAnswerAssembler m_assembler;
};

class CMbapFraming final : public IFraming {
  public:
    bool AnswersNameTheirRequest() const override { return true; }
    // Every try, first or not, takes a fresh transaction id, which wraps past 65535 as a uint16_t.
    // Only a first try records where the request's ids begin.
    std::span<const uint8_t> Encode(const Request& request, bool firstTry) override {
        if (firstTry) m_firstTransaction = m_transaction;
        EncodeMbapInto(m_frame, request, m_transaction++);
        return m_frame;
    }
    // Both the request and the echo flag are ignored here.
    void Expect(const Request&, bool) override { m_assembler.Expect(); }
    AssemblyStep Feed(std::span<const uint8_t> bytes) override { return m_assembler.Feed(bytes); }
    AnswerCheck Check(const Request& request) const override {
        // The ids from the first try's through the latest one sent (m_transaction - 1) are passed,
        // so an answer carrying the id of any try counts for this request.
        return CheckMbapAnswer(request, m_firstTransaction,
                               static_cast<uint16_t>(m_transaction - 1), m_assembler.Frame());
    }
    std::span<const uint8_t> Pdu() const override {
        return m_assembler.Frame().subspan(kMbapHeaderBytes);
    }
    std::span<const uint8_t> Frame() const override { return m_assembler.Frame(); }

  private:
    MbapFrame m_frame{};
    CMbapAssembler m_assembler;
    uint16_t m_transaction = 0;       // the id the next frame carries
    uint16_t m_firstTransaction = 0;  // ... and the one the request in hand was first sent with
};

}  // namespace

std::unique_ptr<IFraming> MakeFraming(Framing framing) {
    // Every framing other than kModbusTcp gets RTU.
    if (framing == Framing::kModbusTcp) return std::make_unique<CMbapFraming>();
    return std::make_unique<CRtuFraming>();
}

}  // namespace torvane
