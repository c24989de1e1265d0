// torvane-drivesim: plays one or more drives, Modbus slaves answering function 4 and 6
// requests for the registers of their model, on a pseudo-terminal or over TCP, with named
// fault switches for tests. This file is the serving loop: when each answer leaves and
// what befalls it on the way. Not a model of a drive's behaviour beyond its frames.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/framing.h"
#include "sim/options.h"
#include "sim/slave.h"
#include "sim/store.h"
#include "sim/transport.h"

namespace {

using namespace torvane::sim;

int g_stopWrite = -1;  // the signal handler's end of the self-pipe

void OnStopSignal(int) {
    const char byte = 1;
    (void)!::write(g_stopWrite, &byte, 1);
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// Bytes waiting for their moment: an answer, or one piece of a split answer. A piece
// leaves at notBefore, and not sooner than afterPrevious after the piece before it left.
struct Piece {
    std::vector<uint8_t> bytes;
    Clock::time_point notBefore{};
    Clock::duration afterPrevious{};
    bool endsAnswer = false;  // stamp "A" once written
};

class Server {
  public:
    Server(const Options& options, Slave& slave, PtyPort* pty, int listener, int stopRead,
           std::FILE* journal, std::FILE* timing)
        : m_o(options),
          m_slave(slave),
          m_pty(pty),
          m_listener(listener),
          m_connection(pty ? pty->master : -1),
          m_stopRead(stopRead),
          m_journal(journal),
          m_timing(timing),
          m_noise(static_cast<uint64_t>(options.seed)),
          m_jitter(static_cast<uint64_t>(options.seed) ^ 0x9E3779B97F4A7C15u) {
        if (options.transport == Transport::kModbusTcp)
            m_framer = std::make_unique<MbapFramer>();
        else
            m_framer = std::make_unique<SilenceFramer>(
                std::chrono::nanoseconds(FrameSilenceNs(options.FramingBaud())));
    }

    // Serves requests until stopped, out of time or unplugged.
    void Run() {
        const auto end = Clock::now() + std::chrono::seconds(m_o.maxSeconds);
        for (;;) {
            const auto now = Clock::now();
            if (now >= end) {
                std::fprintf(stderr, "torvane-drivesim: %ld s are up\n", m_o.maxSeconds);
                return;
            }
            if (SendDue(now)) continue;
            if (m_closing != Closing::kNo && m_outbox.empty()) {
                if (m_closing == Closing::kUnplug) {
                    Linger(std::chrono::milliseconds(kUnplugLingerMs));
                    return;
                }
                CloseConnection();
                continue;
            }
            const std::optional<Clock::time_point> due = HeadDue();
            if (due && *due - now <= std::chrono::nanoseconds(kSpinNs)) {
                // The last stretch before an answer is spent looking at the clock: a
                // sleeping thread wakes tens of microseconds late, which would add to every
                // paced answer. Only the simulator pays for that, never the program under
                // test.
                while (Clock::now() < *due) {
                }
                continue;
            }
            if (!Wait(now, end, due)) return;
        }
    }

  private:
    enum class Closing { kNo, kUnplug, kDropConnection };

    // Waits for bytes, a connection, the frame under way to end or the next answer to be
    // nearly due; false when told to stop.
    bool Wait(Clock::time_point now, Clock::time_point end, std::optional<Clock::time_point> due) {
        Clock::time_point wake = end;
        if (due) wake = std::min(wake, *due - std::chrono::nanoseconds(kSpinNs));
        if (const auto frameEnd = m_framer->Deadline()) wake = std::min(wake, *frameEnd);
        const auto ns = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now).count());
        const timespec wait{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
        pollfd fds[2] = {{m_stopRead, POLLIN, 0}, {-1, POLLIN, 0}};
        const bool reading = m_connection >= 0 && m_closing == Closing::kNo;
        if (reading)
            fds[1].fd = m_connection;
        else if (m_connection < 0 && m_listener >= 0)
            fds[1].fd = m_listener;
        if (::ppoll(fds, 2, &wait, nullptr) < 0) {
            if (errno == EINTR) return true;
            Fail(std::string("poll: ") + std::strerror(errno));
        }
        if (fds[0].revents) return false;
        if (fds[1].revents && !reading) {
            m_connection = AcceptConnection(m_listener);
        } else if (fds[1].revents) {
            Receive();
        } else {
            m_framer->Tick(Clock::now());
        }
        while (m_framer->Ready() && m_closing == Closing::kNo) Handle(m_framer->Take());
        return true;
    }

    void Receive() {
        uint8_t buffer[512];
        const ssize_t n = ::read(m_connection, buffer, sizeof buffer);
        if (n <= 0) {
            // A pseudo-terminal whose slave side we hold never ends; a socket that reads
            // nothing has been closed by the other end.
            if (!m_pty && (n == 0 || (errno != EAGAIN && errno != EINTR))) CloseConnection();
            return;
        }
        const auto now = Clock::now();
        // A two-wire adapter hands the master every byte it sends, as it sends it.
        if (m_o.echo) Write(buffer, static_cast<size_t>(n));
        if (!m_framer->Feed(buffer, static_cast<size_t>(n), now)) CloseConnection();
    }

    void Handle(const Frame& frame) {
        Stamp('Q', frame.firstByte);
        // Drawn for every frame, answered or not, so the k-th request's time depends on k
        // alone.
        const Clock::duration latency = LatencyOf(m_requests);
        if (m_o.latency.Ordered() && m_timing)
            std::fprintf(
                m_timing, "W %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(latency).count()));
        ++m_requests;
        ++m_connectionRequests;
        if (m_o.checkLine) {
            // Checked when the request is complete: the program under test sets the port
            // before it sends, so what is set now is what the bytes were sent with.
            const LineSettings seen = SeenOnPort(*m_pty);
            if (!m_o.line.Matches(seen)) {
                Journal("? link " + Describe(seen) + " " + Hex(frame.bytes));
                return AfterRequest();
            }
        }
        const std::vector<uint8_t>& b = frame.bytes;
        bool sound = false;
        uint8_t unit = 0;
        const uint8_t* pdu = nullptr;
        size_t pduSize = 0;
        if (m_o.transport == Transport::kModbusTcp) {
            sound = b[2] == 0 && b[3] == 0;  // protocol 0 is Modbus
            unit = b[6];
            pdu = b.data() + kMbapHeaderBytes;
            pduSize = b.size() - kMbapHeaderBytes;
        } else {
            sound = !frame.overlong && b.size() >= 4 && CrcHolds(b);
            unit = b[0];
            pdu = b.data() + 1;
            pduSize = b.size() >= 3 ? b.size() - 3 : 0;
        }
        // A real slave stays quiet on a damaged frame or one meant for another unit; a
        // gateway answers for a unit behind it that did not.
        if (!sound || !m_slave.Serves(unit)) {
            Journal("? " + Hex(b));
            if (sound && m_o.gateway) {
                const Reply reply = Slave::TargetFailed(pdu, pduSize);
                if (reply.answer) Answer(frame, unit, reply, latency);
            }
            return AfterRequest();
        }
        const Reply reply = m_slave.Handle(unit, pdu, pduSize);
        Journal(reply.journal.empty() ? "? " + Hex(b) : reply.journal);
        if (reply.answer) Answer(frame, unit, reply, latency);
        AfterRequest();
    }

    void AfterRequest() {
        if (m_o.unplugAfter != 0 && m_requests >= m_o.unplugAfter)
            m_closing = Closing::kUnplug;
        else if (m_o.dropConnectionAfter != 0 && m_connectionRequests >= m_o.dropConnectionAfter)
            m_closing = Closing::kDropConnection;
    }

    // The wait --latency gives the request with index k (from 0) among all framed ones.
    Clock::duration LatencyOf(long k) {
        const Latency& l = m_o.latency;
        long ms = l.ms;
        switch (l.kind) {
            case Latency::Kind::kSerial:
                break;
            case Latency::Kind::kJitter: {
                // In microseconds, from the generator's bits (see Draw).
                const uint64_t span = static_cast<uint64_t>(l.maxMs - l.minMs) * 1000 + 1;
                return std::chrono::microseconds(l.minMs * 1000 +
                                                 static_cast<long long>(m_jitter() % span));
            }
            case Latency::Kind::kList:
                ms = l.list[std::min(static_cast<size_t>(k), l.list.size() - 1)];
                break;
            case Latency::Kind::kRise:
                ms = k < l.riseAfter ? l.beforeMs : l.afterMs;
                break;
        }
        return std::chrono::milliseconds(ms);
    }

    // Puts the answer together, damages it as the switches say and queues it.
    void Answer(const Frame& frame, uint8_t unit, const Reply& reply, Clock::duration latency) {
        const uint8_t from =
            m_o.wrongUnit.Touches(reply.first, reply.count) ? WrongUnitFor(unit) : unit;
        const bool badCrc = m_o.badCrc.Touches(reply.first, reply.count);
        std::vector<uint8_t> answer;
        answer.reserve(8 + reply.pdu.size());
        if (m_o.transport == Transport::kModbusTcp) {
            const size_t following = 1 + reply.pdu.size();
            for (uint8_t b :
                 {frame.bytes[0], frame.bytes[1], uint8_t{0}, uint8_t{0},
                  static_cast<uint8_t>(following >> 8), static_cast<uint8_t>(following), from})
                answer.push_back(b);
            for (uint8_t b : reply.pdu) answer.push_back(b);
        } else {
            answer.push_back(from);
            for (uint8_t b : reply.pdu) answer.push_back(b);
            AppendCrc(answer);
            if (badCrc) answer.back() ^= 0xFF;
        }
        if (m_o.dropPercent > 0 || m_o.corruptPercent > 0) {
            // Always the same three draws per answer, so one answer's fate does not shift
            // the draws of the next.
            const bool drop = Draw() * 100 < m_o.dropPercent;
            const bool corrupt = Draw() * 100 < m_o.corruptPercent;
            const uint64_t where = m_noise();
            if (drop) return;
            // Any one byte changed fails the CRC; the change is never zero. An answer whose
            // CRC --bad-crc has already broken is left alone: a second change could mend it.
            if (corrupt && !badCrc)
                answer[where % answer.size()] ^= static_cast<uint8_t>(1 + where / 256 % 255);
        }
        Queue(frame, std::move(answer), latency);
    }

    void Queue(const Frame& frame, std::vector<uint8_t> answer, Clock::duration latency) {
        const size_t answerBytes = answer.size();
        std::vector<uint8_t> stray;
        for (long i = 0; i < m_o.stray; ++i) stray.push_back(StrayByte(static_cast<int>(i)));
        if (m_o.strayAfterMs < 0) {
            answer.insert(answer.end(), stray.begin(), stray.end());
            stray.clear();
        }
        Clock::time_point notBefore;
        Clock::duration afterPrevious{};
        if (m_o.answerAfterMs >= 0) {
            notBefore = frame.lastByte + std::chrono::milliseconds(m_o.answerAfterMs);
        } else if (m_o.latency.Ordered()) {
            // Each request's own time, but after whatever the queue holds before it: the
            // queue is sent in order.
            notBefore = frame.lastByte + latency;
        } else {
            // One request after the other: a request that came while an answer was still
            // waiting starts its own wait when that answer has gone.
            afterPrevious = latency;
            notBefore = Clock::now() + afterPrevious;
        }
        if (m_o.baud > 0) {
            const double chars =
                static_cast<double>(frame.bytes.size()) + 3.5 + static_cast<double>(answerBytes);
            const auto wire = std::chrono::microseconds(
                static_cast<long long>(chars * 10 * 1e6 / static_cast<double>(m_o.baud)));
            notBefore = std::max(notBefore, frame.firstByte + wire);
        }
        std::vector<Piece> sending;
        size_t at = 0;
        for (size_t piece = 0; at < answer.size(); ++piece) {
            size_t length = answer.size() - at;
            if (piece < m_o.split.size()) length = std::min(length, m_o.split[piece]);
            Piece p;
            p.bytes.assign(answer.begin() + static_cast<long>(at),
                           answer.begin() + static_cast<long>(at + length));
            if (piece == 0) {
                p.notBefore = notBefore;
                p.afterPrevious = afterPrevious;
            } else {
                p.afterPrevious = std::chrono::milliseconds(kSplitGapMs);
            }
            at += length;
            p.endsAnswer = at == answer.size();
            sending.push_back(std::move(p));
        }
        if (!stray.empty()) {
            Piece p;
            p.bytes = std::move(stray);
            p.afterPrevious = std::chrono::milliseconds(m_o.strayAfterMs);
            sending.push_back(std::move(p));
        }
        for (const Piece& p : sending) m_outbox.push_back(p);
        if (m_o.twiceMs >= 0) {
            // The copy leaves once the first sending has gone, not on its request's
            // schedule, and is not stamped: the request has had its answer.
            sending.front().notBefore = {};
            sending.front().afterPrevious = std::chrono::milliseconds(m_o.twiceMs);
            for (Piece& p : sending) {
                p.endsAnswer = false;
                m_outbox.push_back(std::move(p));
            }
        }
    }

    std::optional<Clock::time_point> HeadDue() const {
        if (m_outbox.empty()) return std::nullopt;
        const Piece& head = m_outbox.front();
        return std::max(head.notBefore, m_lastWritten + head.afterPrevious);
    }

    // Writes the next piece if its time has come; true when it did.
    bool SendDue(Clock::time_point now) {
        const std::optional<Clock::time_point> due = HeadDue();
        if (!due || now < *due) return false;
        const Piece piece = std::move(m_outbox.front());
        m_outbox.pop_front();
        Write(piece.bytes.data(), piece.bytes.size());
        m_lastWritten = Clock::now();
        if (piece.endsAnswer) Stamp('A', m_lastWritten);
        return true;
    }

    void Write(const uint8_t* bytes, size_t length) {
        const auto giveUp = Clock::now() + std::chrono::seconds(1);
        while (length > 0 && m_connection >= 0 && Clock::now() < giveUp) {
            const ssize_t n = ::write(m_connection, bytes, length);
            if (n > 0) {
                bytes += n;
                length -= static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Nobody can hear it: on a terminal the next request will tell; a socket
                // whose other end has gone is closed.
                if (!m_pty) CloseConnection();
                return;
            } else {
                pollfd out{m_connection, POLLOUT, 0};
                (void)::poll(&out, 1, 50);
            }
        }
    }

    // A connection has ended (or is ended): what it still owed goes with it.
    void CloseConnection() {
        if (m_pty || m_connection < 0) return;
        ::close(m_connection);
        m_connection = -1;
        m_framer->Reset();
        m_outbox.clear();
        m_connectionRequests = 0;
        m_closing = Closing::kNo;
    }

    // Waits, but a stop signal ends the wait.
    void Linger(Clock::duration length) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(length).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
        pollfd stop{m_stopRead, POLLIN, 0};
        (void)::ppoll(&stop, 1, &wait, nullptr);
    }

    void Journal(const std::string& line) {
        if (!m_journal) return;
        std::fprintf(m_journal, "%s\n", line.c_str());
        std::fflush(m_journal);
    }

    void Stamp(char what, Clock::time_point when) {
        if (!m_timing) return;
        std::fprintf(m_timing, "%c %lld\n", what,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                when.time_since_epoch())
                                                .count()));
        // Written out once the answer is on its way, so stamping never delays an answer.
        if (what == 'A') std::fflush(m_timing);
    }

    // Uniform in [0, 1), made from the generator's bits rather than a standard
    // distribution, whose output may differ from one library to the next.
    double Draw() { return static_cast<double>(m_noise() >> 11) * 0x1.0p-53; }

    static constexpr long long kSpinNs = 150000;

    const Options& m_o;
    Slave& m_slave;
    PtyPort* m_pty;    // null over TCP
    int m_listener;    // -1 on the pseudo-terminal
    int m_connection;  // the pseudo-terminal's master, or the TCP connection (-1: none)
    int m_stopRead;
    std::FILE* m_journal;
    std::FILE* m_timing;
    std::mt19937_64 m_noise;   // --drop and --corrupt
    std::mt19937_64 m_jitter;  // --latency jitter: apart, so neither shifts the other's draws
    std::unique_ptr<Framer> m_framer;
    std::deque<Piece> m_outbox;
    Clock::time_point m_lastWritten{};
    long m_requests = 0;            // since the start, for --unplug-after
    long m_connectionRequests = 0;  // on this connection, for --drop-connection-after
    Closing m_closing = Closing::kNo;
};

std::FILE* OpenAppend(const std::string& path) {
    if (path.empty()) return nullptr;
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) Fail("cannot open " + path + ": " + std::strerror(errno));
    return file;
}

// --dump-at-exit: one file for one unit, one file per unit for several.
int DumpAtExit(const Options& options, const Slave& slave) {
    if (options.dumpAtExitFile.empty()) return 0;
    int status = 0;
    for (const auto& [unit, registers] : slave.Units()) {
        const std::string path = slave.Units().size() == 1
                                     ? options.dumpAtExitFile
                                     : DumpFileOfUnit(options.dumpAtExitFile, unit);
        if (!WriteRegisters(path, registers)) {
            std::fprintf(stderr, "torvane-drivesim: cannot write %s: %s\n", path.c_str(),
                         std::strerror(errno));
            status = 2;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (!options.dumpFile.empty()) WriteDump(options.dumpFile, options.small);
    if (options.dumpOnly) return 0;

    std::map<uint8_t, Registers> units;
    for (const UnitEntry& entry : options.units) {
        Registers& registers = units[entry.id] = PlausibleSettings(entry.small);
        if (!options.valuesFile.empty()) LoadValues(options.valuesFile, registers);
    }
    Slave slave(options, std::move(units));
    std::FILE* journal = OpenAppend(options.journalFile);
    std::FILE* timing = OpenAppend(options.timingFile);

    PtyPort pty;
    int listener = -1;
    std::string address;
    if (options.transport == Transport::kPty) {
        pty = OpenPty();
        address = pty.path;
    } else {
        long port = 0;
        listener = ListenOnLoopback(options.tcpPort, port);
        address = (options.transport == Transport::kModbusTcp ? "tcp://" : "rtu+tcp://") +
                  std::string("127.0.0.1:") + std::to_string(port);
    }

    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe failed");
    g_stopWrite = stopPipe[1];
    struct sigaction onStop {};
    onStop.sa_handler = OnStopSignal;
    ::sigemptyset(&onStop.sa_mask);
    ::sigaction(SIGTERM, &onStop, nullptr);
    ::sigaction(SIGINT, &onStop, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    if (!options.linkPath.empty()) {
        struct stat st {};
        if (::lstat(options.linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(options.linkPath.c_str());
        if (::symlink(pty.path.c_str(), options.linkPath.c_str()) != 0)
            Fail("cannot link " + options.linkPath + ": " + std::strerror(errno));
    }
    std::printf("%s\n", address.c_str());
    std::fflush(stdout);

    Server server(options, slave, listener < 0 ? &pty : nullptr, listener, stopPipe[0], journal,
                  timing);
    server.Run();
    const int status = DumpAtExit(options, slave);

    if (!options.linkPath.empty()) {
        // Only our own link: someone may have replaced it meanwhile.
        char target[256] = {};
        const ssize_t n = ::readlink(options.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && pty.path == std::string(target, static_cast<size_t>(n)))
            ::unlink(options.linkPath.c_str());
    }
    if (listener >= 0) ::close(listener);
    ClosePty(pty);
    if (journal) std::fclose(journal);
    return status;
}
