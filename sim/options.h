// The simulator's command line: every switch parsed into one Options value, checked for
// ranges and for switches that cannot go together, and the --help text.
// Not for what the switches do: that is in slave.cpp (answers) and drivesim.cpp (timing).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace torvane::sim {

// Line settings as --line names them and as the port shows them.
struct LineSettings {
    long baud = 0;      // 0: a speed not among the standard ones
    char parity = 'n';  // n, e, o; or ? when the port's settings could not be read
    int stopBits = 1;

    bool Matches(const LineSettings& port) const {
        const bool parityOk = port.parity == '?' ? parity != 'o' : port.parity == parity;
        return parityOk && port.baud == baud && port.stopBits == stopBits;
    }
};

// Registers named by a fault switch: hex addresses and ranges, or all of them.
struct AddressSet {
    bool all = false;
    std::set<uint16_t> addresses;
    bool Has(uint16_t a) const { return all || addresses.count(a) != 0; }
    // Whether any of `count` registers from `first` on is named.
    bool Touches(uint16_t first, unsigned count) const;
};

enum class BlockReads { kAllow, kRefuse, kIgnore };
enum class Transport { kPty, kModbusTcp, kRtuOverTcp };

// How long each answer waits (--latency). kSerial is a plain number: one request after the
// other, each answer's wait starting when the answer before it has gone. The others give
// every framed request a wait of its own, counted from its last byte, while the answers
// still leave in request order.
struct Latency {
    enum class Kind { kSerial, kJitter, kList, kRise };
    Kind kind = Kind::kSerial;
    long ms = 0;                // kSerial
    long minMs = 0, maxMs = 0;  // kJitter: drawn uniformly from MIN to MAX
    std::vector<long> list;     // kList: the k-th request's, the last one repeating
    long beforeMs = 0, afterMs = 0;
    long riseAfter = 0;  // kRise: beforeMs for the first riseAfter requests, then afterMs

    bool Ordered() const { return kind != Kind::kSerial; }
};

struct UnitEntry {
    uint8_t id = 1;
    bool small = false;
};

struct Options {
    bool small = false;  // --model, and the model of --units items that name none
    std::vector<UnitEntry> units;
    std::string valuesFile, dumpFile, linkPath, journalFile, timingFile, dumpAtExitFile;
    bool dumpOnly = false;
    long maxSeconds = 300;
    bool checkLine = false;
    LineSettings line;
    Latency latency;
    long answerAfterMs = -1;  // -1: off
    long baud = 0;
    std::vector<size_t> split;
    AddressSet silent, badCrc, exception, wrongUnit, ignoreWrites;
    long stray = 0;
    long strayAfterMs = -1;  // -1: the stray bytes follow at once
    long twiceMs = -1;       // -1: each answer once
    bool gateway = false;
    long unplugAfter = 0;
    long dropConnectionAfter = 0;
    double dropPercent = 0, corruptPercent = 0;
    long seed = 1;
    bool echo = false;
    BlockReads blocks = BlockReads::kAllow;
    Transport transport = Transport::kPty;
    long tcpPort = 0;

    // The rate requests are framed at: --line's, else --baud's, else 19200.
    long FramingBaud() const;
};

// Parses argv; prints --help and exits 0, or a usage error and exits 2.
Options ParseOptions(int argc, char** argv);

bool ParseInt(const std::string& text, int base, long& out);
[[noreturn]] void Fail(const std::string& text);

}  // namespace torvane::sim
