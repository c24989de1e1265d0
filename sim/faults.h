// The drive simulator's fault switches and the fixed shapes of its faults, shared by the
// simulator and the tests that drive it, so both speak of the same faults by name; also
// the settings that tests check the tool against (unit, line, dump at exit).
// Not for the simulator's other options, which are plain and listed in its --help.
#pragma once

#include <cstdint>

namespace torvane::sim {

// --latency MS: wait MS milliseconds before each answer.
inline constexpr char kLatency[] = "--latency";
// --baud N: write each answer no earlier than a line at N baud (10 bits a byte) could
// have carried the request, the 3.5-character gap and the answer, counted from the
// request's first byte.
inline constexpr char kBaud[] = "--baud";
// --split A,B,...: write each answer in pieces of A, B, ... bytes (the rest in one last
// piece), kSplitGapMs apart.
inline constexpr char kSplit[] = "--split";
// --silent ADDRS|all: requests for these registers are ignored: no answer, no change.
inline constexpr char kSilent[] = "--silent";
// --bad-crc ADDRS|all: answers for these registers carry a wrong CRC (last byte flipped).
inline constexpr char kBadCrc[] = "--bad-crc";
// --exception ADDRS|all: these registers refuse every request with kFaultExceptionCode.
inline constexpr char kException[] = "--exception";
// --stray N: N garbage bytes (StrayByte(0..N-1)) follow each answer at once.
inline constexpr char kStray[] = "--stray";
// --wrong-unit ADDRS|all: answers for these registers come from unit WrongUnitFor(its own
// unit) (with a CRC that is right for what is sent).
inline constexpr char kWrongUnit[] = "--wrong-unit";
// --unplug-after N: after the N-th request has been handled, close the pseudo-terminal
// and exit, as if the adapter were pulled out (kUnplugLingerMs after the last answer, so
// that answer can still be read).
inline constexpr char kUnplugAfter[] = "--unplug-after";
// --ignore-writes ADDRS|all: writes to these registers are echoed as if done, but the
// register keeps its value (a drive that is locked while running).
inline constexpr char kIgnoreWrites[] = "--ignore-writes";
// --drop PCT, --corrupt PCT (0 to 100, fractions allowed): each answer is, with that
// probability, not sent at all, or sent with one byte changed so that its CRC fails. A
// write whose answer is lost or damaged has still been done. --seed N (default 1) seeds
// the draws, so a run is repeatable.
inline constexpr char kDrop[] = "--drop";
inline constexpr char kCorrupt[] = "--corrupt";
inline constexpr char kSeed[] = "--seed";

// --unit N (1 to 247, default 1): the unit it answers as; requests for other units get
// no answer.
inline constexpr char kUnit[] = "--unit";
// --line BAUD,PARITY,STOP (e.g. 9600,even,2; PARITY none|even|odd; STOP 1|2): a request
// is answered only while the port is set to these (on a real line it would be garbage).
// Without it the port's settings are not looked at. A Linux pseudo-terminal clears
// parity-enable whatever the program sets, so there even and none cannot be told apart
// (the journal says "none|even"); odd parity, the speed and the stop bits can.
inline constexpr char kLine[] = "--line";
// --dump-at-exit FILE: when it stops, every register it holds, one "XXXX YYYY\n" line
// each (address and value in upper-case hex) in address order; written to FILE.tmp and
// renamed.
inline constexpr char kDumpAtExit[] = "--dump-at-exit";

inline constexpr int kSplitGapMs = 5;
inline constexpr int kUnplugLingerMs = 100;
inline constexpr uint8_t kFaultExceptionCode = 0x04;   // server device failure
inline constexpr uint8_t kUnknownRegisterCode = 0x02;  // illegal data address
inline constexpr uint8_t kWrongUnitId = 0x02;

// The unit --wrong-unit answers as: never the simulator's own.
constexpr uint8_t WrongUnitFor(uint8_t unit) {
    return unit == kWrongUnitId ? kWrongUnitId + 1 : kWrongUnitId;
}

// The garbage written by --stray: a fixed pattern, so a test can tell it from an answer.
constexpr uint8_t StrayByte(int i) { return static_cast<uint8_t>(0xA5 ^ (i * 0x11)); }

// A request is framed once 8 bytes have come; after this much silence a partial frame is
// thrown away.
inline constexpr int kFrameGapMs = 50;

// --journal FILE lines, one per framed request, flushed at once:
//   "R 1100"        read of register 0x1100 (addressed to the simulator's unit)
//   "W 1100 0064"   write of 0x0064 into register 0x1100 (likewise)
//   "? 0104110000013FCA"  anything else: bad CRC, another unit, another function
//   "? link 19200,none,1 0104110000013FCA"  arrived while the port was not set as --line
//                   asks; the port's settings as seen

}  // namespace torvane::sim
