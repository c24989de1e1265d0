// The drive simulator's fault switches and the fixed shapes of its faults, shared by the
// simulator and the tests that drive it, so both speak of the same faults by name; also
// the settings that tests check the tool against (units, line, transports, dump at exit)
// and the framing silence.
// Not for the simulator's other options, which are plain and listed in its --help.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace torvane::sim {

// --latency MS: wait MS milliseconds before each answer, one request after the other.
// Three more forms give each framed request its own answer time, counted from its last
// byte; every framed request counts (one journal line each), retries and duplicates
// included, and a request whose answer is still pending is answered too:
//   --latency jitter:MIN:MAX   drawn uniformly from MIN to MAX ms (repeatable with --seed)
//   --latency 250,650,50       the k-th request waits the k-th value; the last one repeats
//   --latency rise:120:500:N   120 ms for the first N requests, 500 ms after
// In these forms the answers still leave in request order, as a drive that does one thing
// at a time sends them: an answer goes out at its request's last byte plus its time, or
// when what was sent before it has gone, whichever is later. The --timing file then also
// gets "W <ns>" after each "Q" line: the time that request was given.
inline constexpr char kLatency[] = "--latency";
// --answer-after MS: every request that frames correctly, duplicates included, is answered
// MS milliseconds after its last byte arrived, each on its own schedule (not after the
// answer before it): a slow drive that queues everything.
inline constexpr char kAnswerAfter[] = "--answer-after";
// --echo: every byte of a request is sent back as it arrives, before the answer, as a
// two-wire RS-485 adapter without echo suppression hands the master its own request.
inline constexpr char kEcho[] = "--echo";
// --blocks allow|refuse|ignore: a function-4 read or a function-16 write of more than one
// register is answered (the default), refused with kBlockRefusalCode, or not answered.
inline constexpr char kBlocks[] = "--blocks";
// --drop-connection-after N (TCP only): each connection is closed after its N-th request
// has been answered; the next connection is then taken.
inline constexpr char kDropConnectionAfter[] = "--drop-connection-after";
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
// --stray-after MS (with --stray N): the N garbage bytes follow each answer MS
// milliseconds after its last byte instead: noise that comes when the line seems quiet. An
// answer due meanwhile waits for them, so they come before it.
inline constexpr char kStrayAfter[] = "--stray-after";
// --twice D: every answer (with its stray bytes) is sent a second time, byte for byte, D
// milliseconds after the first sending ended; an answer after it waits for the copy.
inline constexpr char kTwice[] = "--twice";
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
// these draws and those of --latency jitter:MIN:MAX (apart, so one does not shift the
// other), so a run is repeatable.
inline constexpr char kDrop[] = "--drop";
inline constexpr char kCorrupt[] = "--corrupt";
inline constexpr char kSeed[] = "--seed";

// --unit N (1 to 247, default 1; 0 to 255 with --tcp, where a server reached by its
// address is often unit 255 or 0): the unit it answers as; requests for other units get
// no answer (see --gateway). Over --tcp, unit 0 is a unit like any other when it is one of
// the simulator's, not a broadcast.
inline constexpr char kUnit[] = "--unit";
// --units LIST (1,3,7 or 1-3 or 1:large,3:small,7; units as --unit takes them): several
// units, each with its own registers and model. With several, --dump-at-exit writes
// DumpFileOfUnit files and the journal's R and W lines start with "N: ".
inline constexpr char kUnits[] = "--units";
// --tcp PORT, --rtu-tcp PORT: listen on 127.0.0.1 instead of a pseudo-terminal (Modbus
// TCP with its MBAP header, or RTU frames with CRC over TCP); PORT 0 takes a free one. The
// first line of standard output is then tcp://127.0.0.1:PORT or rtu+tcp://127.0.0.1:PORT.
inline constexpr char kTcp[] = "--tcp";
inline constexpr char kRtuTcp[] = "--rtu-tcp";
// --gateway (with --tcp or --rtu-tcp): a sound request for a unit the simulator does not
// have is answered with kGatewayNoAnswerCode, as a gateway whose target stayed silent
// answers, instead of nothing; its journal line stays "? <bytes>".
inline constexpr char kGateway[] = "--gateway";
// --line BAUD,PARITY,STOP (e.g. 9600,even,2; PARITY none|even|odd; STOP 1|2): a request
// is answered only while the port is set to these (on a real line it would be garbage).
// Without it the port's settings are not looked at. A Linux pseudo-terminal clears
// parity-enable whatever the program sets; there parity counts as on while input parity
// checking (INPCK) is, which serial masters set with parity and clear without. The
// settings are read when each request is complete, from the terminal both ends share.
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
inline constexpr uint8_t kBlockRefusalCode = 0x01;     // illegal function
inline constexpr uint8_t kGatewayNoAnswerCode = 0x0B;  // gateway target device failed to respond
inline constexpr unsigned kMaxReadCount = 125;
inline constexpr unsigned kMaxWriteCount = 123;

// The unit --wrong-unit answers as: never the simulator's own.
constexpr uint8_t WrongUnitFor(uint8_t unit) {
    return unit == kWrongUnitId ? kWrongUnitId + 1 : kWrongUnitId;
}

// The file --dump-at-exit FILE writes for one unit when there are several: "-unit-NNN"
// goes before FILE's extension (regs.txt: regs-unit-003.txt; regs: regs-unit-003).
inline std::string DumpFileOfUnit(const std::string& file, int unit) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "-unit-%03d", unit);
    const size_t slash = file.rfind('/');
    const size_t dot = file.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    return hasExtension ? file.substr(0, dot) + tag + file.substr(dot) : file + tag;
}

// The garbage written by --stray: a fixed pattern, so a test can tell it from an answer.
constexpr uint8_t StrayByte(int i) { return static_cast<uint8_t>(0xA5 ^ (i * 0x11)); }

// A request ends after 3.5 characters of silence (10 bits a character) at the line rate,
// and after a fixed 1.75 ms above 19200 baud; in nanoseconds.
constexpr long long FrameSilenceNs(long baud) {
    return baud > 19200 ? 1750000 : 35000000000LL / baud;
}

// --journal FILE lines, one per framed request, flushed at once:
//   "R 1100"        read of register 0x1100 (addressed to the simulator's unit)
//   "R 1100 10"     read of 10 registers from 0x1100 (a count other than 1, in decimal)
//   "B 1100 0064"   broadcast write (unit 0): done by every unit, answered by none
//   "W 1100 0064"   write of 0x0064 into register 0x1100 (likewise)
//   "? 0104110000013FCA"  anything else: bad CRC or length, another unit, another function
//   "3: R 1100"     with several units, R and W lines name the unit first
//   "? link 19200,none,1 0104110000013FCA"  arrived while the port was not set as --line
//                   asks; the port's settings as seen

}  // namespace torvane::sim
