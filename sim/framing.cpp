// Splits incoming bytes into requests: RTU by silence, Modbus TCP by its MBAP length; and
// the RTU CRC. Not for what a request means (slave.cpp).
#include "sim/framing.h"

namespace torvane::sim {
namespace {

// An RTU frame is at most 256 bytes; anything longer is noise and is kept only in part.
constexpr size_t kMaxRtuFrame = 256;
// The MBAP length counts the unit id and the PDU: at least a function code, at most 253
// bytes of PDU.
constexpr unsigned kMinMbapLength = 2, kMaxMbapLength = 254;

}  // namespace

uint16_t Crc16(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

void AppendCrc(std::vector<uint8_t>& frame) {
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool CrcHolds(const std::vector<uint8_t>& frame) {
    if (frame.size() < 3) return false;
    const uint16_t crc = Crc16(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == (crc & 0xFF) && frame.back() == (crc >> 8);
}

Frame Framer::Take() {
    Frame frame = std::move(m_ready.front());
    m_ready.pop_front();
    return frame;
}

bool SilenceFramer::Feed(const uint8_t* bytes, size_t length, Clock::time_point now) {
    if (length == 0) return true;
    // Bytes after a long enough silence start a new frame, even when the wait for that
    // silence has not been looked at yet.
    if (m_current && now - m_current->lastByte > m_silence) Close();
    if (!m_current) {
        m_current.emplace();
        m_current->firstByte = now;
    }
    for (size_t i = 0; i < length; ++i) {
        if (m_current->bytes.size() < kMaxRtuFrame)
            m_current->bytes.push_back(bytes[i]);
        else
            m_current->overlong = true;
    }
    m_current->lastByte = now;
    return true;
}

void SilenceFramer::Tick(Clock::time_point now) {
    if (m_current && now - m_current->lastByte >= m_silence) Close();
}

std::optional<Clock::time_point> SilenceFramer::Deadline() const {
    if (!m_current) return std::nullopt;
    return m_current->lastByte + m_silence;
}

void SilenceFramer::Reset() {
    m_current.reset();
    m_ready.clear();
}

void SilenceFramer::Close() {
    m_ready.push_back(std::move(*m_current));
    m_current.reset();
}

bool MbapFramer::Feed(const uint8_t* bytes, size_t length, Clock::time_point now) {
    if (m_buffer.empty() && length > 0) m_firstByte = now;
    m_buffer.insert(m_buffer.end(), bytes, bytes + length);
    while (m_buffer.size() >= kMbapHeaderBytes) {
        const unsigned following = m_buffer[4] << 8 | m_buffer[5];
        if (following < kMinMbapLength || following > kMaxMbapLength) return false;
        const size_t whole = 6 + following;
        if (m_buffer.size() < whole) break;
        Frame frame;
        frame.bytes.assign(m_buffer.begin(), m_buffer.begin() + static_cast<long>(whole));
        frame.firstByte = m_firstByte;
        frame.lastByte = now;
        m_ready.push_back(std::move(frame));
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(whole));
        m_firstByte = now;  // what is left came with this read
    }
    return true;
}

void MbapFramer::Reset() {
    m_buffer.clear();
    m_ready.clear();
}

}  // namespace torvane::sim
