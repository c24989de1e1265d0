// Recording fakes of the core's ports and of a pass's front end, a drive that answers
// requests from a register map (at once or after a latency, on a fake clock), and a rig
// that opens a file and runs whole passes through the real link. Shared by the core tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass.h"
#include "core/rtu.h"

namespace torvane::testing {

using Bytes = std::vector<uint8_t>;

// The link's timer and clock: time moves only when a test moves it.
struct FakeClock : IAnswerTimer {
    uint64_t now = 1'000'000;
    std::optional<uint64_t> due;
    uint64_t NowUs() override { return now; }
    void StartTimerUntil(uint64_t dueUs) override { due = dueUs; }
    void StopTimer() override { due.reset(); }
    bool Running() const { return due.has_value(); }
    // Milliseconds from now to the timer's expiry.
    uint64_t DueInMs() const { return due ? (*due - now) / 1000 : 0; }
};

struct FakePort : IFramePort {
    explicit FakePort(FakeClock& c) : clock(c) {}
    FakeClock& clock;
    std::vector<Bytes> sent;
    std::vector<uint64_t> sentAt;
    int discards = 0;             // DiscardInput calls
    int discardsBeforeLast = -1;  // discards counted when the last frame was written
    void DiscardInput() override { ++discards; }
    void WriteCommBlock(const uint8_t* b, uint32_t n) override {
        sent.emplace_back(b, b + n);
        sentAt.push_back(clock.now);
        discardsBeforeLast = discards;
    }
};

struct MemoryFiles : IFileStore {
    std::map<std::string, std::string> files;
    std::vector<std::string> saves;  // paths, in order
    bool failReads = false;
    bool failSaves = false;
    bool ReadExclusive(const std::string& p, std::string& bytes) override {
        auto it = files.find(p);
        if (failReads || it == files.end()) return false;
        bytes = it->second;
        return true;
    }
    bool SaveReplacing(const std::string& p, std::string_view bytes) override {
        if (failSaves) return false;
        saves.push_back(p);
        files[p] = std::string(bytes);
        return true;
    }
    std::string LastError() const override { return "held open by another program"; }
};

// What a front end is told, in order.
struct FakeEvents : IPassEvents {
    std::vector<std::string> models;  // "QX8"
    std::vector<int32_t> setups;      // progress ranges
    int32_t stepped = 0;              // registers stepped since the last setup
    int32_t steps = 0;                // ProgressStep calls in all
    std::string rangeReport;          // every clamped line
    int firstClamps = 0;              // "Check Error" moments
    std::vector<PassResult> results;

    void ModelDetected(DriveModel m) override { models.emplace_back(FactsOf(m).label); }
    void ProgressSetup(int32_t range) override {
        setups.push_back(range);
        stepped = 0;
    }
    void ProgressStep(int32_t registers) override {
        stepped += registers;
        ++steps;
    }
    void RangeClamped(std::string_view line, bool first) override {
        rangeReport += line;
        firstClamps += first ? 1 : 0;
    }
    void PassEnded(const PassResult& r) override { results.push_back(r); }

    // Why the passes ended, each pass's reason in turn.
    std::vector<Reason> Reasons() const {
        std::vector<Reason> m;
        for (const PassResult& r : results) m.push_back(r.reason);
        return m;
    }
};

// The reasons a pass ends with, as the tests expect them.
inline const std::vector<Reason> kCompleted = {Reason{}};
inline Reason Why(ReasonCode code) { return {.code = code}; }
inline Reason CheckLine(int32_t line) { return {.code = ReasonCode::kCheckLine, .line = line}; }
inline Reason NoAnswer(int32_t address) {
    return {.code = ReasonCode::kNoAnswer, .address = address};
}
inline Reason Damaged(int32_t address, AnswerKind kind) {
    return {.code = ReasonCode::kDamagedAnswer, .address = address, .damage = kind};
}
inline Reason Refused(int32_t address, uint8_t exceptionCode) {
    return {
        .code = ReasonCode::kDriveException, .address = address, .exceptionCode = exceptionCode};
}
inline Reason DataRefused(ReasonCode code, int32_t line, int32_t address) {
    return {.code = code, .address = address, .line = line};
}
inline Reason Mismatches(uint32_t count) {
    return {.code = ReasonCode::kVerifyMismatches, .count = count};
}

inline Bytes WithCrc(Bytes frame) {
    const uint16_t crc = ModbusCrc16(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

inline Bytes ReadRequest(uint16_t a, uint8_t unit = 1) {
    return WithCrc({unit, 0x04, static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), 0x00, 0x01});
}

// A drive: answers read and write requests (single and block) from its register map.
struct FakeDrive {
    std::map<uint16_t, uint16_t> registers;
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    std::set<uint16_t> ignoreWrites;  // echoed, but the register keeps its value
    // Fault injection; an empty answer is one that never comes.
    std::function<Bytes(const Bytes& request, Bytes answer)> tamper;
    bool modbusTcp = false;  // requests and answers carry an MBAP header instead of a CRC

    Bytes Answer(const Bytes& request) {
        if (!modbusTcp) return AnswerRtu(request);
        // The same answer, its CRC dropped, behind a header with the request's transaction.
        const Bytes rtu = AnswerRtu(WithCrc(Bytes(request.begin() + 6, request.end())));
        if (rtu.empty()) return rtu;
        const size_t length = rtu.size() - 2;
        Bytes answer = {request[0],
                        request[1],
                        0,
                        0,
                        static_cast<uint8_t>(length >> 8),
                        static_cast<uint8_t>(length)};
        answer.insert(answer.end(), rtu.begin(), rtu.end() - 2);
        return answer;
    }

    Bytes AnswerRtu(const Bytes& req) {
        const uint16_t a = static_cast<uint16_t>(req[2] << 8 | req[3]);
        Bytes answer;
        if (req[1] == 0x04) {
            const int count = req[4] << 8 | req[5];
            answer = {req[0], 0x04, static_cast<uint8_t>(2 * count)};
            for (int k = 0; k < count; ++k) {
                const uint16_t r = static_cast<uint16_t>(a + k);
                const uint16_t v = registers.count(r) ? registers[r] : 0;
                answer.push_back(static_cast<uint8_t>(v >> 8));
                answer.push_back(static_cast<uint8_t>(v));
            }
            answer = WithCrc(answer);
        } else if (req[1] == 0x10) {
            const int count = req[4] << 8 | req[5];
            for (int k = 0; k < count; ++k) {
                const uint16_t r = static_cast<uint16_t>(a + k);
                const uint16_t v = static_cast<uint16_t>(req[7 + 2 * k] << 8 | req[8 + 2 * k]);
                if (!ignoreWrites.count(r)) registers[r] = v;
                writes.emplace_back(r, v);
            }
            answer = WithCrc(Bytes(req.begin(), req.begin() + 6));
        } else {
            const uint16_t v = static_cast<uint16_t>(req[4] << 8 | req[5]);
            if (!ignoreWrites.count(a)) registers[a] = v;
            writes.emplace_back(a, v);
            answer = Bytes(req.begin(), req.begin() + 8);
        }
        return tamper ? tamper(req, answer) : answer;
    }
};

// OPEN, then passes, through the real link, with a fake port, clock and files.
struct Rig {
    FakeClock clock;
    FakePort port{clock};
    MemoryFiles files;
    FakeEvents events;
    CModbusLink link{port, clock};
    PassOptions options;
    std::optional<CParameterFile> file;
    std::unique_ptr<CPass> pass;
    size_t answeredFrames = 0;  // frames of port.sent the drive has seen

    // OPEN: why it refused the file, or nothing.
    std::optional<Reason> Open(const std::string& text, const std::string& path = "params.csv") {
        pass.reset();
        files.files[path] = text;
        OpenResult opened = OpenParameterFile(files, path);
        file = std::move(opened.file);
        if (file) return std::nullopt;
        return opened.reason;
    }
    void Start(PassKind kind) {
        pass = std::make_unique<CPass>(*file, kind, options, link, files, events);
        pass->Start();
    }
    void Read() { Start(PassKind::kRead); }
    void Write() { Start(PassKind::kWrite); }
    void Compare() { Start(PassKind::kCompare); }

    const PassResult& Result() const { return pass->Result(); }
    bool Ended() const { return pass && pass->Ended(); }
    std::vector<Reason> Reasons() const { return events.Reasons(); }
    std::string Saved(const std::string& path = "params.csv") { return files.files[path]; }

    // Runs the pass to its end: the drive answers every request `latencyMs` after it went
    // out (duplicates included), each answer cut into chunks of `split` (sizes; the last one
    // repeats; empty for one chunk); an answer the drive does not give, and every wait of
    // the link, ends with the timer. Time moves to whichever comes first.
    void Run(FakeDrive& drive, std::vector<size_t> split = {}, uint64_t latencyMs = 0,
             size_t maxEvents = 100000) {
        std::multimap<uint64_t, Bytes> pending;
        for (size_t n = 0; pass && !pass->Ended() && n < maxEvents; ++n) {
            for (; answeredFrames < port.sent.size(); ++answeredFrames) {
                Bytes a = drive.Answer(port.sent[answeredFrames]);
                if (!a.empty())
                    pending.emplace(port.sentAt[answeredFrames] + latencyMs * 1000, std::move(a));
            }
            uint64_t next = std::numeric_limits<uint64_t>::max();
            if (!pending.empty()) next = pending.begin()->first;
            const bool timerFirst = clock.due && *clock.due < next;
            if (timerFirst) next = *clock.due;
            if (next == std::numeric_limits<uint64_t>::max()) return;  // nothing more happens
            if (next > clock.now) clock.now = next;
            if (timerFirst) {
                link.OnTimer();
            } else {
                const Bytes a = pending.begin()->second;
                pending.erase(pending.begin());
                Feed(a, split);
            }
        }
    }

    // Runs the pass (or anything else that sends through the link) to its end against a
    // drive whose timing is not steady: see DriveTiming.
    void RunTimed(FakeDrive& drive, const struct DriveTiming& timing, size_t maxEvents = 100000);

    void Feed(const Bytes& bytes, const std::vector<size_t>& split = {}) {
        size_t at = 0, piece = 0;
        while (at < bytes.size()) {
            size_t n = split.empty() ? bytes.size()
                                     : split[piece < split.size() ? piece : split.size() - 1];
            if (n > bytes.size() - at) n = bytes.size() - at;
            link.OnBytes({bytes.data() + at, n});
            at += n;
            ++piece;
        }
    }

    // The timer's expiry, now.
    void Expire() {
        if (clock.due && *clock.due > clock.now) clock.now = *clock.due;
        link.OnTimer();
    }
};

// How a drive times its answers, as real drives on busy or noisy lines do. The k-th request
// it takes (retries and duplicates included) is answered `latencyMs(k)` after it arrived,
// and answers leave in request order, one after the other, as from a drive that handles one
// request at a time.
struct DriveTiming {
    std::function<uint64_t(size_t k)> latencyMs = [](size_t) { return uint64_t{0}; };
    bool dropsWhileBusy = false;  // a request that comes before the last answer left is lost
    int64_t twiceAfterMs = -1;    // each answer again, this long after the first
    int64_t strayAfterMs = -1;    // one garbage byte, this long after each answer
};

inline void Rig::RunTimed(FakeDrive& drive, const DriveTiming& timing, size_t maxEvents) {
    std::multimap<uint64_t, Bytes> pending;  // equal times keep their order of insertion
    uint64_t busyUntil = 0;
    for (size_t n = 0; n < maxEvents; ++n) {
        for (; answeredFrames < port.sent.size(); ++answeredFrames) {
            const uint64_t at = port.sentAt[answeredFrames];
            if (timing.dropsWhileBusy && at < busyUntil) continue;
            Bytes a = drive.Answer(port.sent[answeredFrames]);
            const uint64_t due = std::max(at + timing.latencyMs(answeredFrames) * 1000, busyUntil);
            busyUntil = due;
            if (a.empty()) continue;
            pending.emplace(due, a);
            if (timing.twiceAfterMs >= 0) {
                pending.emplace(due + static_cast<uint64_t>(timing.twiceAfterMs) * 1000, a);
                busyUntil = std::max(busyUntil, due + timing.twiceAfterMs * 1000);
            }
            if (timing.strayAfterMs >= 0)
                pending.emplace(due + static_cast<uint64_t>(timing.strayAfterMs) * 1000,
                                Bytes{0xA5});
        }
        if (pass && pass->Ended() && pending.empty()) return;
        uint64_t next = std::numeric_limits<uint64_t>::max();
        if (!pending.empty()) next = pending.begin()->first;
        const bool timerFirst = clock.due && *clock.due < next;
        if (timerFirst) next = *clock.due;
        if (next == std::numeric_limits<uint64_t>::max()) return;  // nothing more happens
        if (next > clock.now) clock.now = next;
        if (timerFirst) {
            link.OnTimer();
        } else {
            const Bytes a = pending.begin()->second;
            pending.erase(pending.begin());
            link.OnBytes(a);
        }
    }
}

// A parameter-file line as a read pass writes it (with a short label).
inline std::string Line(uint16_t address, const std::string& data,
                        const std::string& label = ",x") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ID:01,Addr:%04X,Data:", address);
    return buf + data + label + "\r\n";
}

}  // namespace torvane::testing

namespace torvane {

// A reason as GoogleTest shows it in a failure.
inline void PrintTo(const Reason& r, std::ostream* os) {
    *os << "{code " << static_cast<int>(r.code) << ", address 0x" << std::hex << r.address
        << std::dec << ", line " << r.line << ", count " << r.count << ", damage "
        << static_cast<int>(r.damage) << ", exception " << static_cast<int>(r.exceptionCode)
        << ", os \"" << r.osReason << "\"}";
}

}  // namespace torvane
