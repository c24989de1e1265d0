// torvane-drivesim: plays a drive on a pseudo-terminal, a Modbus RTU slave (unit 1 unless
// told otherwise) that answers function 4 and 6 requests for the registers of one model,
// with named fault switches for tests. Not a model of a drive's behaviour beyond its frames.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/limit_tables.h"
#include "catalogue/registers.h"
#include "sim/faults.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace torvane::sim;
using torvane::IsHexFormRegister;

constexpr char kUsage[] = R"(usage: torvane-drivesim [options]

Plays a drive on a pseudo-terminal: prints the terminal's path on the first line of
standard output and answers Modbus RTU requests for its unit (function 4: read one
register, function 6: write one register) until stopped.

  --unit N               the unit it answers as, 1 to 247 (default 1); requests for
                         other units get no answer
  --line BAUD,PARITY,STOP
                         answer only while the port is set to these, e.g. 9600,even,2
                         (BAUD 1200 2400 4800 9600 19200 38400 57600 115200, PARITY
                         none|even|odd, STOP 1|2); a request that arrives while the
                         program at the other end has set the port otherwise gets no
                         answer, as it would be garbage on a real line (without it the
                         port's settings are not looked at); on Linux a pseudo-terminal
                         does not keep parity-enable, so there even and none look alike
                         ("none|even") and only odd parity is told apart
  --model large|small    register map of this model (default large)
  --values FILE          starting values from a parameter file (ID:01,Addr:XXXX,Data:V...);
                         registers it names that the model lacks are added
                         (without it: fixed values made from each address, within the
                         tool's limits)
  --dump FILE            write a parameter file with every register of the model, Data 0000
  --dump-only            ... and exit
  --dump-at-exit FILE    when stopped (signal, --max-seconds, --unplug-after), write
                         every register it holds to FILE, one "XXXX YYYY" line each
                         (hex address and value) in address order
  --link PATH            also make PATH a symbolic link to the terminal (removed at exit)
  --journal FILE         append one line per request received: "R 1100", "W 1100 0064",
                         "? <the 8 bytes in hex>" for a bad CRC, another unit, another
                         function, or "? link <baud>,<parity>,<stop> <the 8 bytes in hex>"
                         for one that came while the port was set otherwise than --line
  --timing FILE          append "Q <ns>" when a request's first byte arrives and "A <ns>"
                         when its answer has been written (steady clock), for benchmarks
  --max-seconds S        exit after S seconds (default 300)

Faults (ADDRS: hex register addresses and ranges, e.g. 1100,1105-1108, or "all"):
  --latency MS           wait MS milliseconds before each answer
  --baud N               pace answers as a line at N baud would (10 bits a byte): no answer
                         before the request, 3.5 characters of silence and the answer
                         could have crossed it
  --split A,B,...        write each answer in pieces of A, B, ... bytes, 5 ms apart
  --silent ADDRS         ignore requests for these registers (no answer, no change)
  --bad-crc ADDRS        answer these registers with a wrong CRC
  --exception ADDRS      refuse these registers with exception code 04
  --stray N              follow each answer with N garbage bytes
  --wrong-unit ADDRS     answer these registers as unit 02 (03 when --unit is 2)
  --unplug-after N       close the terminal and exit 100 ms after the N-th request
  --ignore-writes ADDRS  echo writes to these registers but keep the old value
  --drop PCT             leave out this percentage of answers (0 to 100, e.g. 2.5); a
                         write whose answer is left out has still been done
  --corrupt PCT          change one byte of this percentage of answers, so their CRC
                         fails; a write so answered has still been done
  --seed N               seed of the draws for --drop and --corrupt (default 1): the
                         same seed and requests give the same answers lost or damaged

A register the model lacks is refused with exception code 02; a function other than 4
and 6 with code 01; a read of more than one register with code 03. Frames with a bad
CRC and frames for other units get no answer. SIGTERM and SIGINT stop it cleanly.
)";

// Bit by bit on purpose: the program under test uses the table-driven form, and a
// simulator sharing its code would share its mistakes. Returns the value whose low byte
// goes on the wire first.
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

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "torvane-drivesim: %s\n", text.c_str());
    std::exit(2);
}

bool ParseInt(std::string_view text, int base, long& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && ptr == end;
}

long ParseNumberArg(const std::string& option, const std::string& text, long lo, long hi) {
    long value = 0;
    if (!ParseInt(text, 10, value) || value < lo || value > hi)
        Fail(option + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
             ", not '" + text + "'");
    return value;
}

double ParsePercentArg(const std::string& option, const std::string& text) {
    double value = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0 && value <= 100))
        Fail(option + " wants a percentage from 0 to 100, not '" + text + "'");
    return value;
}

// Line settings as --line names them and as the port shows them.
struct LineSettings {
    long baud = 0;      // 0: a speed not in kSpeeds
    char parity = 'n';  // n, e, o; or ? for "none or even" (see SeenOnPort)
    int stopBits = 1;

    bool Matches(const LineSettings& port) const {
        const bool parityOk = port.parity == '?' ? parity != 'o' : port.parity == parity;
        return parityOk && port.baud == baud && port.stopBits == stopBits;
    }
};

struct Speed {
    long baud;
    speed_t code;
    bool forLine;  // one --line accepts
};
constexpr Speed kSpeeds[] = {
    {50, B50, false},         {75, B75, false},         {110, B110, false},
    {134, B134, false},       {150, B150, false},       {200, B200, false},
    {300, B300, false},       {600, B600, false},       {1200, B1200, true},
    {1800, B1800, false},     {2400, B2400, true},      {4800, B4800, true},
    {9600, B9600, true},      {19200, B19200, true},    {38400, B38400, true},
    {57600, B57600, true},    {115200, B115200, true},  {230400, B230400, false},
    {460800, B460800, false}, {921600, B921600, false},
};

std::string Describe(const LineSettings& line) {
    const char* parity = line.parity == 'e'   ? "even"
                         : line.parity == 'o' ? "odd"
                         : line.parity == '?' ? "none|even"
                                              : "none";
    return (line.baud ? std::to_string(line.baud) : std::string("other")) + "," + parity + "," +
           std::to_string(line.stopBits);
}

LineSettings ParseLine(const std::string& option, const std::string& text) {
    const auto bad = [&] {
        Fail(option + " wants BAUD,PARITY,STOP like 9600,even,2 (BAUD 1200 to 115200, PARITY " +
             "none|even|odd, STOP 1|2), not '" + text + "'");
    };
    const size_t first = text.find(',');
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) bad();
    LineSettings line;
    long baud = 0;
    if (!ParseInt(std::string_view(text).substr(0, first), 10, baud)) bad();
    for (const Speed& s : kSpeeds)
        if (s.forLine && s.baud == baud) line.baud = baud;
    const std::string parity = text.substr(first + 1, second - first - 1);
    const std::string stop = text.substr(second + 1);
    if (parity != "none" && parity != "even" && parity != "odd") bad();
    if (line.baud == 0 || (stop != "1" && stop != "2")) bad();
    line.parity = parity[0];
    line.stopBits = stop[0] - '0';
    return line;
}

// Whether the terminal keeps the parity-enable flag it is given. Linux's pseudo-terminals
// do not: they clear it (and force 8 data bits) on every change, while the speed, the stop
// bits and the odd-parity flag stay as set.
bool KeepsParityEnable(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    tio.c_cflag |= PARENB;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 || ::tcgetattr(fd, &tio) != 0) return false;
    return (tio.c_cflag & PARENB) != 0;
}

// What the program at the other end has set: the two sides of a pseudo-terminal share
// one set of terminal settings, so the simulator's own slave descriptor shows them. Where
// the terminal drops parity-enable, even parity looks like none; only odd shows.
LineSettings SeenOnPort(int fd, bool keepsParityEnable) {
    LineSettings line;
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return {0, '?', 0};
    const speed_t code = ::cfgetospeed(&tio);
    for (const Speed& s : kSpeeds)
        if (s.code == code) line.baud = s.baud;
    const bool odd = (tio.c_cflag & PARODD) != 0;
    if (tio.c_cflag & PARENB)
        line.parity = odd ? 'o' : 'e';
    else if (keepsParityEnable)
        line.parity = 'n';
    else
        line.parity = odd ? 'o' : '?';
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

struct AddressSet {
    bool all = false;
    std::set<uint16_t> addresses;
    bool Has(uint16_t a) const { return all || addresses.count(a) != 0; }
};

AddressSet ParseAddresses(const std::string& option, const std::string& text) {
    AddressSet set;
    if (text == "all") {
        set.all = true;
        return set;
    }
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item(text.data() + pos, comma - pos);
        const size_t dash = item.find('-');
        long first = 0, last = 0;
        const bool ok = dash == std::string_view::npos
                            ? ParseInt(item, 16, first) && ParseInt(item, 16, last)
                            : ParseInt(item.substr(0, dash), 16, first) &&
                                  ParseInt(item.substr(dash + 1), 16, last);
        if (!ok || first < 0 || last > 0xFFFF || first > last)
            Fail(option + " wants hex addresses like 1100,1105-1108 or 'all', not '" + text + "'");
        for (long a = first; a <= last; ++a) set.addresses.insert(static_cast<uint16_t>(a));
        pos = comma + 1;
    }
    return set;
}

struct Options {
    bool small = false;
    std::string valuesFile, dumpFile, linkPath, journalFile, timingFile, dumpAtExitFile;
    bool dumpOnly = false;
    long maxSeconds = 300;
    uint8_t unit = 1;
    bool checkLine = false;
    LineSettings line;
    long latencyMs = 0;
    long baud = 0;
    std::vector<size_t> split;
    AddressSet silent, badCrc, exception, wrongUnit, ignoreWrites;
    long stray = 0;
    long unplugAfter = 0;
    double dropPercent = 0, corruptPercent = 0;
    long seed = 1;
};

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--dump-only") {
            o.dumpOnly = true;
            continue;
        }
        static const std::set<std::string> kValued = {
            "--model",       "--values",    "--dump", "--link",    "--journal", "--timing",
            "--max-seconds", kUnit,         kLine,    kDumpAtExit, kLatency,    kBaud,
            kSplit,          kSilent,       kBadCrc,  kException,  kStray,      kWrongUnit,
            kUnplugAfter,    kIgnoreWrites, kDrop,    kCorrupt,    kSeed};
        if (kValued.count(arg) == 0) Fail("unknown option " + arg + " (see --help)");
        if (i + 1 >= argc) Fail(arg + " needs a value (see --help)");
        const std::string value = argv[++i];
        if (arg == "--model") {
            if (value != "large" && value != "small") Fail("--model is large or small");
            o.small = value == "small";
        } else if (arg == "--values") {
            o.valuesFile = value;
        } else if (arg == "--dump") {
            o.dumpFile = value;
        } else if (arg == "--link") {
            o.linkPath = value;
        } else if (arg == "--journal") {
            o.journalFile = value;
        } else if (arg == "--timing") {
            o.timingFile = value;
        } else if (arg == "--max-seconds") {
            o.maxSeconds = ParseNumberArg(arg, value, 1, 86400);
        } else if (arg == kLatency) {
            o.latencyMs = ParseNumberArg(arg, value, 0, 60000);
        } else if (arg == kBaud) {
            o.baud = ParseNumberArg(arg, value, 50, 4000000);
        } else if (arg == kSplit) {
            for (size_t pos = 0; pos <= value.size();) {
                const size_t comma = std::min(value.find(',', pos), value.size());
                o.split.push_back(static_cast<size_t>(
                    ParseNumberArg(arg, value.substr(pos, comma - pos), 1, 255)));
                pos = comma + 1;
            }
        } else if (arg == kSilent) {
            o.silent = ParseAddresses(arg, value);
        } else if (arg == kBadCrc) {
            o.badCrc = ParseAddresses(arg, value);
        } else if (arg == kException) {
            o.exception = ParseAddresses(arg, value);
        } else if (arg == kStray) {
            o.stray = ParseNumberArg(arg, value, 0, 4096);
        } else if (arg == kWrongUnit) {
            o.wrongUnit = ParseAddresses(arg, value);
        } else if (arg == kUnplugAfter) {
            o.unplugAfter = ParseNumberArg(arg, value, 1, 1000000);
        } else if (arg == kUnit) {
            o.unit = static_cast<uint8_t>(ParseNumberArg(arg, value, 1, 247));
        } else if (arg == kLine) {
            o.checkLine = true;
            o.line = ParseLine(arg, value);
        } else if (arg == kDumpAtExit) {
            o.dumpAtExitFile = value;
        } else if (arg == kIgnoreWrites) {
            o.ignoreWrites = ParseAddresses(arg, value);
        } else if (arg == kDrop) {
            o.dropPercent = ParsePercentArg(arg, value);
        } else if (arg == kCorrupt) {
            o.corruptPercent = ParsePercentArg(arg, value);
        } else if (arg == kSeed) {
            o.seed = ParseNumberArg(arg, value, 0, 0x7FFFFFFFFFFFFFFF);
        }
    }
    return o;
}

std::vector<uint16_t> CatalogueAddresses(bool small) {
    if (small)
        return {std::begin(torvane::kSmallCatalogueAddresses),
                std::end(torvane::kSmallCatalogueAddresses)};
    return {std::begin(torvane::kLargeCatalogueAddresses),
            std::end(torvane::kLargeCatalogueAddresses)};
}

// One line "ID:01,Addr:XXXX,Data:V..." of a parameter file; the label after it is ignored.
void LoadValues(const std::string& path, std::map<uint16_t, uint16_t>& registers) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path + ": " + std::strerror(errno));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("ID:", 0) != 0) continue;  // the empty line at the end, comments
        const size_t addrAt = line.find(",Addr:");
        const size_t dataAt = line.find(",Data:");
        long address = 0, data = 0;
        bool ok = addrAt != std::string::npos && dataAt != std::string::npos &&
                  ParseInt(std::string_view(line).substr(addrAt + 6, 4), 16, address);
        if (ok) {
            std::string_view field = std::string_view(line).substr(dataAt + 6);
            field = field.substr(0, field.find_first_of(",\r\t"));
            const bool hex = IsHexFormRegister(static_cast<uint16_t>(address));
            ok = hex ? field.size() == 4 && ParseInt(field, 16, data)
                     : ParseInt(field, 10, data) && data >= -32768 && data <= 65535;
        }
        if (!ok) Fail(path + " line " + std::to_string(number) + " is not a parameter line");
        registers[static_cast<uint16_t>(address)] = static_cast<uint16_t>(data & 0xFFFF);
    }
}

// The registers as they stand, for a test to compare with a parameter file. Written
// aside and renamed, so a reader never sees half of it.
bool WriteRegisters(const std::string& path, const std::map<uint16_t, uint16_t>& registers) {
    const std::string temporary = path + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) return false;
    for (const auto& [address, value] : registers) std::fprintf(out, "%04X %04X\n", address, value);
    const bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

void WriteDump(const std::string& path, const std::vector<uint16_t>& addresses) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    char line[40];
    for (uint16_t a : addresses) {
        std::snprintf(line, sizeof line, "ID:01,Addr:%04X,Data:0000\r\n", a);
        out << line;
    }
    if (!out.flush()) Fail("cannot write " + path);
}

int g_stopWrite = -1;  // the signal handler's end of the self-pipe

void OnStopSignal(int) {
    const char byte = 1;
    (void)!::write(g_stopWrite, &byte, 1);
}

class DriveSim {
  public:
    DriveSim(Options options, std::map<uint16_t, uint16_t> registers, int master, int slave,
             bool keepsParityEnable, int stopRead, std::FILE* journal, std::FILE* timing)
        : m_o(std::move(options)),
          m_registers(std::move(registers)),
          m_master(master),
          m_slave(slave),
          m_keepsParityEnable(keepsParityEnable),
          m_stopRead(stopRead),
          m_journal(journal),
          m_timing(timing),
          m_noise(static_cast<uint64_t>(m_o.seed)) {}

    const std::map<uint16_t, uint16_t>& Registers() const { return m_registers; }

    // Serves requests until stopped, out of time or unplugged.
    void Run() {
        const auto end = Clock::now() + std::chrono::seconds(m_o.maxSeconds);
        std::vector<uint8_t> frame;
        Clock::time_point firstByte{}, lastByte{};
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                std::fprintf(stderr, "torvane-drivesim: %ld s are up\n", m_o.maxSeconds);
                return;
            }
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_stopRead, POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) < 0) {
                if (errno == EINTR) continue;
                Fail(std::string("poll: ") + std::strerror(errno));
            }
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            uint8_t buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) continue;
            const auto now = Clock::now();
            // Modbus RTU frames by silence: a piece left over from a broken request
            // must not glue itself onto the next one.
            if (!frame.empty() && now - lastByte > std::chrono::milliseconds(kFrameGapMs))
                frame.clear();
            lastByte = now;
            for (ssize_t i = 0; i < n; ++i) {
                if (frame.empty()) firstByte = now;
                frame.push_back(buffer[i]);
                if (frame.size() < 8) continue;
                Handle(frame, firstByte);
                frame.clear();
                if (m_o.unplugAfter != 0 && ++m_requests >= m_o.unplugAfter) {
                    Pause(std::chrono::milliseconds(kUnplugLingerMs));
                    return;
                }
            }
        }
    }

  private:
    // `why` (for a frame that is not answered) goes between the "?" and the bytes.
    void Journal(const std::vector<uint8_t>& frame, bool valid, const std::string& why = {}) {
        if (!m_journal) return;
        const unsigned address = frame[2] << 8 | frame[3];
        const unsigned value = frame[4] << 8 | frame[5];
        if (valid && frame[1] == 4) {
            std::fprintf(m_journal, "R %04X\n", address);
        } else if (valid && frame[1] == 6) {
            std::fprintf(m_journal, "W %04X %04X\n", address, value);
        } else {
            std::fputs("? ", m_journal);
            if (!why.empty()) std::fprintf(m_journal, "%s ", why.c_str());
            for (uint8_t b : frame) std::fprintf(m_journal, "%02X", b);
            std::fputc('\n', m_journal);
        }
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

    void Handle(const std::vector<uint8_t>& request, Clock::time_point firstByte) {
        Stamp('Q', firstByte);
        if (m_o.checkLine) {
            // Checked when the request is complete: the program under test sets the port
            // before it sends, so what is set now is what the bytes were sent with.
            const LineSettings seen = SeenOnPort(m_slave, m_keepsParityEnable);
            if (!m_o.line.Matches(seen)) {
                Journal(request, false, "link " + Describe(seen));
                return;
            }
        }
        const uint16_t crc = Crc16(request.data(), 6);
        const bool crcOk = request[6] == (crc & 0xFF) && request[7] == (crc >> 8);
        const bool mine = crcOk && request[0] == m_o.unit;
        Journal(request, mine && (request[1] == 4 || request[1] == 6));
        // A real slave stays quiet on a damaged frame or one meant for another unit.
        if (!mine) return;

        const uint8_t function = request[1];
        const uint16_t address = static_cast<uint16_t>(request[2] << 8 | request[3]);
        const uint16_t word = static_cast<uint16_t>(request[4] << 8 | request[5]);
        if (m_o.silent.Has(address)) return;

        std::vector<uint8_t> answer = {m_o.unit, function};
        auto refuse = [&](uint8_t code) { answer = {m_o.unit, uint8_t(function | 0x80), code}; };
        const auto reg = m_registers.find(address);
        if (function != 4 && function != 6) {
            refuse(0x01);
        } else if (m_o.exception.Has(address)) {
            refuse(kFaultExceptionCode);
        } else if (reg == m_registers.end()) {
            refuse(kUnknownRegisterCode);
        } else if (function == 4 && word != 1) {
            refuse(0x03);
        } else if (function == 4) {
            answer = {m_o.unit, function, 0x02, uint8_t(reg->second >> 8), uint8_t(reg->second)};
        } else {
            if (!m_o.ignoreWrites.Has(address)) reg->second = word;
            answer.assign(request.begin(), request.begin() + 6);
        }
        if (m_o.wrongUnit.Has(address)) answer[0] = WrongUnitFor(m_o.unit);
        AppendCrc(answer);
        if (m_o.badCrc.Has(address)) answer.back() ^= 0xFF;
        if (m_o.dropPercent > 0 || m_o.corruptPercent > 0) {
            // Always the same three draws per answer, so one answer's fate does not shift
            // the draws of the next.
            const bool drop = Draw() * 100 < m_o.dropPercent;
            const bool corrupt = Draw() * 100 < m_o.corruptPercent;
            const uint64_t where = m_noise();
            if (drop) return;
            // Any one byte changed fails the CRC; the change is never zero. An answer whose
            // CRC --bad-crc has already broken is left alone: a second change could mend it.
            if (corrupt && !m_o.badCrc.Has(address))
                answer[where % answer.size()] ^= static_cast<uint8_t>(1 + where / 256 % 255);
        }
        const size_t answerBytes = answer.size();
        for (long i = 0; i < m_o.stray; ++i) answer.push_back(StrayByte(static_cast<int>(i)));

        auto due = Clock::now() + std::chrono::milliseconds(m_o.latencyMs);
        if (m_o.baud > 0) {
            const double chars = 8 + 3.5 + static_cast<double>(answerBytes);
            const auto wire = std::chrono::microseconds(
                static_cast<long long>(chars * 10 * 1e6 / static_cast<double>(m_o.baud)));
            if (firstByte + wire > due) due = firstByte + wire;
        }
        Pause(due - Clock::now());
        Send(answer);
        Stamp('A', Clock::now());
    }

    void Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        for (size_t piece = 0; at < bytes.size(); ++piece) {
            size_t length = bytes.size() - at;
            if (piece < m_o.split.size()) length = std::min(length, m_o.split[piece]);
            if (piece > 0) Pause(std::chrono::milliseconds(kSplitGapMs));
            WriteAll(bytes.data() + at, length);
            at += length;
        }
    }

    void WriteAll(const uint8_t* bytes, size_t length) {
        const auto giveUp = Clock::now() + std::chrono::seconds(1);
        while (length > 0 && Clock::now() < giveUp) {
            const ssize_t n = ::write(m_master, bytes, length);
            if (n > 0) {
                bytes += n;
                length -= static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;  // nobody can hear it; the next request will tell
            } else {
                pollfd out{m_master, POLLOUT, 0};
                (void)::poll(&out, 1, 50);
            }
        }
    }

    // Waits, but a stop signal ends the wait (and Run notices it next).
    void Pause(Clock::duration length) {
        // Nanosecond resolution: pacing at 19200 baud waits about 9.6 ms per answer, and
        // rounding that up to whole milliseconds would add 4 % to every pass.
        // The last stretch is spent looking at the clock: a sleeping thread wakes tens of
        // microseconds late, which would add to every paced answer. Only the simulator
        // pays for that, never the program under test.
        const Clock::time_point until = Clock::now() + length;
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(length).count() - kSpinNs;
        if (ns > 0) {
            const timespec wait{static_cast<time_t>(ns / 1000000000),
                                static_cast<long>(ns % 1000000000)};
            pollfd stop{m_stopRead, POLLIN, 0};
            if (::ppoll(&stop, 1, &wait, nullptr) > 0) return;
        }
        while (Clock::now() < until) {
        }
    }

    // Uniform in [0, 1), made from the generator's bits rather than a standard
    // distribution, whose output may differ from one library to the next.
    double Draw() { return static_cast<double>(m_noise() >> 11) * 0x1.0p-53; }

    static constexpr long long kSpinNs = 150000;

    Options m_o;
    std::map<uint16_t, uint16_t> m_registers;
    int m_master;
    int m_slave;
    bool m_keepsParityEnable;
    int m_stopRead;
    std::FILE* m_journal;
    std::FILE* m_timing;
    std::mt19937_64 m_noise;
    long m_requests = 0;
};

// Settings that stay put from run to run (so a read pass is repeatable) and that lie within
// the tool's own limits, as a drive's would: a backup written straight back reports no
// clamp. The limits depend on the settings themselves (maximum frequency and partner
// values), so the values are clamped into them until nothing moves.
std::map<uint16_t, uint16_t> PlausibleSettings(bool small, const std::vector<uint16_t>& catalogue) {
    const torvane::DriveModel model =
        small ? torvane::DriveModel::kSmall : torvane::DriveModel::kLarge;
    const torvane::ModelFacts& facts = torvane::FactsOf(model);
    std::vector<int32_t> min(static_cast<size_t>(facts.tableEntries));
    std::vector<int32_t> max(min.size());
    const torvane::LimitTable table{min.data(), max.data()};
    std::vector<int32_t> values(catalogue.size());
    for (size_t k = 0; k < catalogue.size(); ++k)
        values[k] = static_cast<int32_t>((catalogue[k] * 7919u + 13u) % 1001u);
    values[19] = 6000;  // maximum frequency (line 19 in both models): 60.00 Hz
    for (int round = 0; round < 8; ++round) {
        bool moved = false;
        torvane::SetStartingLimits(model, table);
        // A whole file in catalogue order: line k holds the register of catalogue line k.
        const std::vector<std::optional<int32_t>> partners(values.begin(), values.end());
        torvane::FillLimitTables(model, partners, table);
        for (size_t k = 0; k < values.size(); ++k) {
            if (IsHexFormRegister(catalogue[k])) continue;
            const size_t index = catalogue[k] - facts.base;
            int32_t v = values[k];
            if (v > max[index]) v = max[index];  // the order of the write range check
            if (v < min[index]) v = min[index];
            moved = moved || v != values[k];
            values[k] = v;
        }
        if (!moved) break;
    }
    std::map<uint16_t, uint16_t> registers;
    for (size_t k = 0; k < catalogue.size(); ++k)
        registers[catalogue[k]] = static_cast<uint16_t>(values[k] & 0xFFFF);
    return registers;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    const std::vector<uint16_t> catalogue = CatalogueAddresses(options.small);
    if (!options.dumpFile.empty()) WriteDump(options.dumpFile, catalogue);
    if (options.dumpOnly) return 0;

    std::map<uint16_t, uint16_t> registers = PlausibleSettings(options.small, catalogue);
    if (!options.valuesFile.empty()) LoadValues(options.valuesFile, registers);

    std::FILE* journal = nullptr;
    if (!options.journalFile.empty()) {
        journal = std::fopen(options.journalFile.c_str(), "a");
        if (!journal) Fail("cannot open " + options.journalFile + ": " + std::strerror(errno));
    }

    std::FILE* timing = nullptr;
    if (!options.timingFile.empty()) {
        timing = std::fopen(options.timingFile.c_str(), "a");
        if (!timing) Fail("cannot open " + options.timingFile + ": " + std::strerror(errno));
    }

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    const std::string slavePath = ::ptsname(master);
    // Holding the slave side open keeps the terminal alive while the program under test
    // closes and reopens it, and fixes raw mode before that program ever sees it.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    const bool keepsParityEnable = slave >= 0 && KeepsParityEnable(slave);
    if (slave < 0 || ::tcgetattr(slave, &tio) != 0)
        Fail("cannot open " + slavePath + ": " + std::strerror(errno));
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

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
        if (::symlink(slavePath.c_str(), options.linkPath.c_str()) != 0)
            Fail("cannot link " + options.linkPath + ": " + std::strerror(errno));
    }
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    DriveSim drive(options, std::move(registers), master, slave, keepsParityEnable, stopPipe[0],
                   journal, timing);
    drive.Run();
    int status = 0;
    if (!options.dumpAtExitFile.empty() &&
        !WriteRegisters(options.dumpAtExitFile, drive.Registers())) {
        std::fprintf(stderr, "torvane-drivesim: cannot write %s: %s\n",
                     options.dumpAtExitFile.c_str(), std::strerror(errno));
        status = 2;
    }

    if (!options.linkPath.empty()) {
        // Only our own link: someone may have replaced it meanwhile.
        char target[256] = {};
        const ssize_t n = ::readlink(options.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && slavePath == std::string(target, static_cast<size_t>(n)))
            ::unlink(options.linkPath.c_str());
    }
    ::close(slave);
    ::close(master);
    if (journal) std::fclose(journal);
    return status;
}
