// Modbus TCP frames: encoding, framing by the header's length, and the check.
// Not for sending or timing (link.cpp).
#include "core/mbap.h"

#include <algorithm>

namespace torvane {

MbapFrame EncodeMbap(const Request& r, uint16_t transaction) {
    MbapFrame f;
    EncodeMbapInto(f, r, transaction);
    return f;
}

void EncodeMbapInto(MbapFrame& f, const Request& r, uint16_t transaction) {
    uint8_t* b = f.m_bytes.data();
    b[0] = static_cast<uint8_t>(transaction >> 8);
    b[1] = static_cast<uint8_t>(transaction & 0xFF);
    b[2] = b[3] = 0;
    b[6] = r.unit;
    b[7] = r.function;
    const size_t body = EncodeRequestBody(r, b + 8);
    // The length counts the unit, the function and what follows them.
    const size_t length = 2 + body;
    b[4] = static_cast<uint8_t>(length >> 8);
    b[5] = static_cast<uint8_t>(length & 0xFF);
    f.m_size = kMbapHeaderBytes + 1 + body;
}

AnswerCheck CheckMbapAnswer(const Request& request, uint16_t firstTransaction,
                            uint16_t lastTransaction, std::span<const uint8_t> frame) {
    const uint16_t transaction = static_cast<uint16_t>(frame[0] << 8 | frame[1]);
    // Transaction ids count on and wrap; the tries of one request are a short run of them.
    if (static_cast<uint16_t>(transaction - firstTransaction) >
        static_cast<uint16_t>(lastTransaction - firstTransaction))
        return {AnswerKind::kStale};
    if (frame[6] != request.unit) return {AnswerKind::kUnit};
    return CheckPdu(request, frame.subspan(kMbapHeaderBytes));
}

// The header first, then the rest by the length it gives, each copied as one piece. An
// answer usually comes whole in one chunk: then its length is read where it lies and the
// frame copied at once.
AssemblyStep CMbapAssembler::Feed(std::span<const uint8_t> bytes) {
    using Status = AssemblyStep::Status;
    if (m_length == 0 && bytes.size() >= kMbapHeaderBytes) {
        const uint8_t* b = bytes.data();
        const size_t length = static_cast<size_t>(b[4] << 8 | b[5]);
        const size_t whole = kMbapHeaderBytes - 1 + length;
        if (b[2] == 0 && b[3] == 0 && length >= 3 && length <= 254 && bytes.size() >= whole) {
            std::copy_n(b, whole, m_buffer.data());
            m_length = whole;
            return {Status::kFramed, whole, AnswerKind::kOk};
        }
    }
    size_t i = 0;
    if (m_length < kMbapHeaderBytes) {
        const size_t take = std::min(kMbapHeaderBytes - m_length, bytes.size());
        std::copy_n(bytes.data(), take, m_buffer.data() + m_length);
        m_length += take;
        i = take;
        if (m_length < kMbapHeaderBytes) return {Status::kNeedMore, i, AnswerKind::kOk};
    }
    const size_t length = static_cast<size_t>(m_buffer[4] << 8 | m_buffer[5]);
    // Protocol 0, and room for a unit and at least a function and one byte.
    if (m_buffer[2] != 0 || m_buffer[3] != 0 || length < 3 || length > 254)
        return {Status::kUnframeable, i, AnswerKind::kLength};
    const size_t whole = kMbapHeaderBytes - 1 + length;
    const size_t take = std::min(whole - m_length, bytes.size() - i);
    std::copy_n(bytes.data() + i, take, m_buffer.data() + m_length);
    m_length += take;
    i += take;
    if (m_length == whole) return {Status::kFramed, i, AnswerKind::kOk};
    return {Status::kNeedMore, i, AnswerKind::kOk};
}

}  // namespace torvane
