// Fuzz target: the link behind a gateway, with Modbus TCP framing or RTU frames carried over
// TCP. The input is a script: requests sent one at a time, answers built for them (or for
// earlier requests, or for other tries, units, functions, lengths and transaction ids, or
// damaged, or repeated), the answer bytes handed over in chunks cut at arbitrary points, time
// moving on with the timer's expiries, the port lost and the link reset.
// Whatever the script, the owner is never handed an answer that is not one to the request in
// hand (its unit, function and byte count, and over Modbus TCP a transaction id of one of its
// own tries), gets one outcome per request, and the link's counts agree with what it sent and
// handed on. Only the link's public interface is used. Not for arbitrary bytes into a whole
// pass over a serial line (fuzz_answers.cpp).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/mbap.h"
#include "fuzz_support.h"

using namespace torvane;

namespace {

// A read answer's registers all carry the number of the answer the script built, so that the
// owner can tell which one it was handed: 0xA5 and the number's low byte. The first 256 read
// answers are told apart this way; a read answer the script did not build whole (bytes of
// several answers framed together) carries no such mark and is checked by its form alone.
constexpr uint8_t kTagMark = 0xA5;
constexpr size_t kTaggedAnswers = 256;

// What the script built an answer for: the request's unit, function and count as the answer
// states them, and its transaction id.
struct Built {
    uint8_t unit = 0;
    uint8_t function = 0;
    uint16_t count = 0;
    uint16_t transaction = 0;
};

// The script's bytes, read one at a time; zeros once they run out.
struct Script {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Next() { return at < size ? data[at++] : 0; }
    uint16_t Next16() { return static_cast<uint16_t>(Next() << 8 | Next()); }
};

struct Sent {
    Request request;
    std::vector<uint16_t> transactions;  // Modbus TCP: one per try, in order
};

class Rig : public ILinkOwner, public IFramePort, public IAnswerTimer {
  public:
    Rig(Script& script) : m_script(script), m_link(*this, *this) {}

    void Run() {
        const uint8_t mode = m_script.Next();
        m_tcp = (mode & 1) != 0;
        m_sendFromHandler = (mode & 2) != 0;
        LinkSettings settings;
        settings.framing = m_tcp ? Framing::kModbusTcp : Framing::kRtu;
        settings.retries = (mode >> 2) % 6;
        settings.timeoutMs = (mode & 32) ? 100 : 1000;
        settings.gapMs = (mode & 64) ? 5 : 0;
        m_link.Configure(settings);
        m_link.SetOwner(this);

        while (!m_script.Done()) {
            Step(m_script.Next());
            Check();
        }
        // Time runs on to the end: every request still in hand gets its outcome. A request
        // goes at most through the gap or the wait for owed answers, a few fences with their
        // tries, then its own tries and the quiet after each damaged one.
        for (int i = 0; i < 16 * (settings.retries + 2) && m_running; ++i) Expire();
        if (m_inHand) __builtin_trap();
        Check();
    }

    // ILinkOwner
    void OnAnswer(std::span<const uint8_t> pdu) override {
        if (!m_inHand) __builtin_trap();
        const Request& r = Current().request;
        if (pdu.size() < 2 || pdu[0] != r.function) __builtin_trap();
        if (r.function == kReadInputRegisters) {
            if (pdu[1] != 2 * r.word || pdu.size() != 2 + 2 * size_t{r.word}) __builtin_trap();
            CheckTagged(pdu.subspan(2));
        } else {
            // A write's echo: its address and value, which no other request shares.
            const uint8_t echo[4] = {
                static_cast<uint8_t>(r.address >> 8), static_cast<uint8_t>(r.address),
                static_cast<uint8_t>(r.word >> 8), static_cast<uint8_t>(r.word)};
            if (pdu.size() != 5 || !std::equal(echo, echo + 4, pdu.begin() + 1)) __builtin_trap();
        }
        ++m_answers;
        Outcome();
    }
    void OnLinkFault(const LinkFault& fault) override {
        // Only a lost port, or an answer nobody owes, is told while nothing is in hand
        // (answers still owed are waited out after the request's outcome).
        if (!m_inHand && fault.failure != LinkFailure::kPortLost &&
            fault.failure != LinkFailure::kOutOfStep)
            __builtin_trap();
        if (fault.failure == LinkFailure::kRefused) ++m_refusals;
        if (m_inHand) Outcome();
    }

    // IFramePort: every frame is the request in hand, one try after another, or a fence the
    // link sends after giving up an owed answer (RTU only): a read of the register of the
    // request that owed it, one or two of them.
    void DiscardInput() override {}
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override {
        if (m_history.empty()) __builtin_trap();
        const Request& r = Current().request;
        const RequestFrame own = EncodeRtu(r);
        const bool isOwn = length == own.size() && std::equal(own.begin(), own.end(), bytes);
        // The fence reads the register of the request whose answer was given up: the last one
        // that went out.
        if (!m_tcp && !(m_inHand && isOwn) && m_anySent && IsFence(bytes, length, m_lastSent)) {
            ++m_framesSent;
            return;
        }
        if (!m_inHand) __builtin_trap();
        if (m_tcp) {
            const uint16_t transaction = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
            if (m_framesSent > 0 && transaction != static_cast<uint16_t>(m_lastTransaction + 1))
                __builtin_trap();
            m_lastTransaction = transaction;
            const MbapFrame expected = EncodeMbap(r, transaction);
            if (length != expected.size() || !std::equal(expected.begin(), expected.end(), bytes))
                __builtin_trap();
            Current().transactions.push_back(transaction);
        } else {
            m_lastSent = r;
            m_anySent = true;
            const RequestFrame expected = EncodeRtu(r);
            if (length != expected.size() || !std::equal(expected.begin(), expected.end(), bytes))
                __builtin_trap();
        }
        ++m_framesSent;
        if (m_firstTryDue) ++m_firstTries;
        m_firstTryDue = false;
    }

    // IAnswerTimer: time moves only when the script says so.
    uint64_t NowUs() override { return m_now; }
    void StartTimerUntil(uint64_t dueUs) override {
        m_due = dueUs;
        m_running = true;
    }
    void StopTimer() override { m_running = false; }

  private:
    static bool IsFence(const uint8_t* bytes, uint32_t length, const Request& last) {
        if (length != kRequestBytes) return false;
        const uint16_t count = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
        if (count != 1 && count != 2) return false;
        const RequestFrame fence = EncodeRtu(BuildRead(last.unit, last.address, count));
        return std::equal(fence.begin(), fence.end(), bytes);
    }

    void Step(uint8_t op) {
        switch (op % 10) {
            case 0:
            case 1:
                Send();
                break;
            case 2:
            case 3:
                // An answer to the request in hand (or the last one), as one of its tries.
                if (!m_history.empty()) Answer(Current());
                break;
            case 4:
                // An answer to an earlier request: a late one, or one the drive repeats.
                if (!m_history.empty()) Answer(m_history[m_script.Next() % m_history.size()]);
                break;
            case 5:
                // The last answer again, whole: a surplus one.
                m_stream.insert(m_stream.end(), m_lastBuilt.begin(), m_lastBuilt.end());
                break;
            case 6:
            case 7:
                Deliver(m_script.Next());
                break;
            case 8:
                // Time passes: expiries on the way come first, as a real timer's would.
                Advance(uint64_t{m_script.Next()} * 10000);
                break;
            case 9:
                switch (m_script.Next() % 4) {
                    case 0:
                        m_link.OnPortLost();
                        break;
                    case 1:
                        // The port closed and opened again: nothing is in hand any more.
                        m_link.Reset();
                        m_inHand = false;
                        break;
                    default:
                        Expire();
                        break;
                }
                break;
        }
    }

    void Send() {
        if (m_inHand) return;
        Request r;
        const uint8_t how = m_script.Next();
        r.unit = static_cast<uint8_t>(1 + how % 3);
        r.address = static_cast<uint16_t>(0x1100 + m_script.Next());
        if (how & 0x80) {
            r.function = kWriteSingleRegister;
            r.word = static_cast<uint16_t>(m_history.size());  // no two writes echo alike
        } else {
            r.function = kReadInputRegisters;
            const uint8_t count = m_script.Next();
            r.word = count == 255 ? kMaxReadCount : 1 + count % 8;
        }
        m_history.push_back({r, {}});
        m_inHand = true;
        m_firstTryDue = true;
        m_link.Send(r);
    }

    void Outcome() {
        m_inHand = false;
        // A pass sends its next request from the handler.
        if (m_sendFromHandler && !m_script.Done() && (m_script.Next() & 1)) Send();
    }

    // Builds an answer to `sent` in one of its forms and queues its bytes on the line.
    void Answer(const Sent& sent) {
        const uint8_t how = m_script.Next();
        const Request& r = sent.request;
        uint8_t unit = r.unit;
        uint8_t function = r.function;
        uint16_t count = r.word;
        uint16_t transaction = 0;
        if (!sent.transactions.empty())
            transaction = sent.transactions[m_script.Next() % sent.transactions.size()];
        std::vector<uint8_t> pdu;
        switch (how % 8) {
            case 1:
                unit = static_cast<uint8_t>(1 + (unit + how / 8 % 2) % 3);  // another unit
                break;
            case 2:
                function = 0x03;  // not what was asked
                break;
            case 3:
                if (function == kReadInputRegisters) count = static_cast<uint16_t>(1 + how / 8 % 9);
                break;
            case 4:
                // A transaction id of nothing this request sent (or of an earlier one).
                transaction = static_cast<uint16_t>(m_script.Next16());
                break;
            case 5:
                pdu = {static_cast<uint8_t>(function | kExceptionFlag),
                       static_cast<uint8_t>(1 + how / 8 % 4)};
                break;
            default:
                break;
        }
        if (pdu.empty() && function == kReadInputRegisters) {
            const size_t number = m_built.size();
            const uint8_t tag = number < kTaggedAnswers ? static_cast<uint8_t>(number) : 0;
            pdu = {function, static_cast<uint8_t>(2 * count)};
            for (uint16_t i = 0; i < count; ++i) {
                pdu.push_back(number < kTaggedAnswers ? kTagMark : 0);
                pdu.push_back(tag);
            }
            m_built.push_back({unit, function, count, transaction});
        } else if (pdu.empty()) {
            pdu = {function, static_cast<uint8_t>(r.address >> 8), static_cast<uint8_t>(r.address),
                   static_cast<uint8_t>(r.word >> 8), static_cast<uint8_t>(r.word)};
            // Another unit's or transaction's write answer would echo the same words: let it
            // differ, so that a write the owner is handed is known to be its own.
            if (unit != r.unit || how % 8 == 4) pdu[4] ^= 0x80;
        }
        std::vector<uint8_t> frame;
        if (m_tcp) {
            const size_t length = pdu.size() + 1;
            frame = {
                static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0,   0,
                static_cast<uint8_t>(length >> 8),      static_cast<uint8_t>(length),      unit};
            frame.insert(frame.end(), pdu.begin(), pdu.end());
            if (how % 8 == 6) frame[2] = 1;  // not protocol 0: cannot be framed
        } else {
            frame.push_back(unit);
            frame.insert(frame.end(), pdu.begin(), pdu.end());
            const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
            frame.push_back(static_cast<uint8_t>(crc >> 8));
            frame.push_back(static_cast<uint8_t>(crc));
            if (how % 8 == 6) frame.back() ^= 0x01;  // a damaged CRC
        }
        m_stream.insert(m_stream.end(), frame.begin(), frame.end());
        m_lastBuilt = frame;
    }

    // The registers of a read answer handed to the owner: when they carry the number of an
    // answer the script built, that answer was built for the request in hand's unit, function
    // and count, and over Modbus TCP with a transaction id of one of its tries.
    void CheckTagged(std::span<const uint8_t> values) {
        const uint8_t tag = values[1];
        for (size_t i = 0; i < values.size(); i += 2)
            if (values[i] != kTagMark || values[i + 1] != tag) return;
        if (tag >= m_built.size()) return;
        const Built& b = m_built[tag];
        const Sent& sent = Current();
        if (b.unit != sent.request.unit || b.function != sent.request.function ||
            b.count != sent.request.word)
            __builtin_trap();
        if (m_tcp && std::find(sent.transactions.begin(), sent.transactions.end(), b.transaction) ==
                         sent.transactions.end())
            __builtin_trap();
    }

    // The next bytes on the line in one chunk: 1 to 255 of them, or all (0).
    void Deliver(uint8_t n) {
        size_t count = n == 0 ? m_stream.size() : std::min<size_t>(n, m_stream.size());
        if (count == 0) return;
        const std::vector<uint8_t> chunk(m_stream.begin(), m_stream.begin() + count);
        m_stream.erase(m_stream.begin(), m_stream.begin() + count);
        m_link.OnBytes(chunk);
    }

    void Expire() {
        if (!m_running) return;
        m_now = std::max(m_now, m_due);
        m_running = false;
        m_link.OnTimer();
    }

    void Advance(uint64_t us) {
        const uint64_t until = m_now + us;
        for (int i = 0; i < 64 && m_running && m_due <= until; ++i) Expire();
        m_now = std::max(m_now, until);
    }

    // What holds after every step.
    void Check() {
        const LinkCounts& c = m_link.Counts();
        if (c.requests != m_framesSent) __builtin_trap();
        // Beside the first tries, every frame is a retry or a fence. A fence may go out byte
        // for byte as the request in hand (a read of one register after a fence of two), and
        // is then counted here as that request's try: the frames not counted as first tries
        // are at most the retries and fences.
        if (c.retries + c.fences < m_framesSent - m_firstTries) __builtin_trap();
        // Answers taken: the owner's, and at most one a fence (the link's own).
        if (c.answers < m_answers + m_refusals || c.answers > m_answers + m_refusals + c.fences)
            __builtin_trap();
        if (c.answers > c.requests) __builtin_trap();
        uint32_t damaged = 0;
        for (uint32_t n : c.damagedBy) damaged += n;
        if (c.damaged != damaged) __builtin_trap();
        // A request in hand is waiting or out, and something will happen to it in time.
        if (m_inHand && (!m_link.Busy() || !m_running)) __builtin_trap();
    }

    Script& m_script;
    CModbusLink m_link;
    bool m_tcp = false;
    bool m_sendFromHandler = false;

    // The request in hand, or the last one.
    Sent& Current() { return m_history.back(); }

    bool m_inHand = false;        // the last request sent has had no outcome yet
    std::vector<Sent> m_history;  // every request sent, in order
    bool m_firstTryDue = false;
    Request m_lastSent;  // RTU: the last request that went out, which a fence reads again
    bool m_anySent = false;
    uint32_t m_framesSent = 0;
    uint32_t m_firstTries = 0;
    uint16_t m_lastTransaction = 0;
    uint32_t m_answers = 0;
    uint32_t m_refusals = 0;

    std::vector<Built> m_built;        // the read answers built, by their number
    std::deque<uint8_t> m_stream;      // bytes on their way, in order
    std::vector<uint8_t> m_lastBuilt;  // the last answer built, for a surplus copy

    uint64_t m_now = 1000000;
    uint64_t m_due = 0;
    bool m_running = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // long scripts add nothing but time
    Script script{data, size};
    Rig rig(script);
    rig.Run();
    return 0;
}
