// The simulator's command line: parsing, range checks and the --help text.
// Not for acting on the switches; a switch's meaning for the tests is also in faults.h.
#include "sim/options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "sim/faults.h"

namespace torvane::sim {
namespace {

// The --help text, printed by ParseOptions to standard output before it exits with status 0.
// Several limits it states are also checked in code further down: --line's baud list in
// kLineSpeeds, the 0 to 255 unit range with --tcp, and the switches refused over --tcp.
constexpr char kUsage[] = R"(usage: torvane-drivesim [options]

Plays a drive on a pseudo-terminal: prints the terminal's path on the first line of
standard output and answers Modbus RTU requests for its unit (function 4: read
registers, function 6: write one register) until stopped.

  --unit N               the unit it answers as, 1 to 247 (default 1; 0 to 255 with
                         --tcp, where unit 0 is then no broadcast); requests for other
                         units get no answer (but see --gateway)
  --units LIST           answer as several units at once, each with its own registers:
                         items N, N-M or N:MODEL (MODEL large|small), comma-separated,
                         e.g. 1:large,3:small,7 or 1-3; an item without a model takes
                         --model. Not with --unit
  --line BAUD,PARITY,STOP
                         answer only while the port is set to these, e.g. 9600,even,2
                         (BAUD 1200 2400 4800 9600 19200 38400 57600 115200, PARITY
                         none|even|odd, STOP 1|2); a request that arrives while the
                         program at the other end has set the port otherwise gets no
                         answer, as it would be garbage on a real line (without it the
                         port's settings are not looked at); on Linux a pseudo-terminal
                         does not keep parity-enable, so there parity counts as on while
                         the other end has input parity checking (INPCK) on, as serial
                         masters set it with parity. With --line, --unit and --echo it
                         plays a drive at any line setting and unit, with or without an
                         echoing adapter, for torvane-cli doctor
  --model large|small    register map of this model (default large)
  --values FILE          starting values from a parameter file (ID:01,Addr:XXXX,Data:V...);
                         registers it names that the model lacks are added
                         (without it: fixed values made from each address, within the
                         tool's limits); with several units, every unit starts from it
  --dump FILE            write a parameter file with every register of the model, Data 0000
  --dump-only            ... and exit
  --dump-at-exit FILE    when stopped (signal, --max-seconds, --unplug-after), write
                         every register it holds to FILE, one "XXXX YYYY" line each
                         (hex address and value) in address order; with several units,
                         one such file per unit, named FILE with "-unit-NNN" put before
                         its extension (regs.txt: regs-unit-001.txt, regs-unit-003.txt)
  --link PATH            also make PATH a symbolic link to the terminal (removed at exit)
  --journal FILE         append one line per request received: "R 1100", "R 1100 10" (a
                         read of 10 registers from 1100, count in decimal), "W 1100 0064",
                         "W 1100 10" (a function-16 write of 10 registers from 1100),
                         "B 1100 0064" (a broadcast write, done by every unit), "? <the
                         bytes in hex>" for a bad CRC or length, another unit, another
                         function, or "? link <baud>,<parity>,<stop> <the bytes in hex>"
                         for one that came while the port was set otherwise than --line;
                         with several units, R and W lines start with the unit: "3: R 1100"
  --timing FILE          append "Q <ns>" when a request's first byte arrives and "A <ns>"
                         when its answer has been written (steady clock; with --twice,
                         the first sending), for benchmarks; with the --latency forms
                         that give each request its own time, also "W <ns>" after each
                         Q line: the time that request was given
  --max-seconds S        exit after S seconds (default 300)

Transports (instead of the pseudo-terminal; 127.0.0.1 only; the first line of standard
output is then the address, e.g. tcp://127.0.0.1:40123 or rtu+tcp://127.0.0.1:40123):
  --tcp PORT             Modbus TCP: MBAP header (transaction id, protocol 0, length,
                         unit), no CRC; the answer carries the request's transaction id.
                         PORT 0 takes a free port
  --rtu-tcp PORT         RTU frames with their CRC carried over a TCP connection, as
                         gateways do; framed by silence as on the line
  --drop-connection-after N
                         close each connection after its N-th request (and its answer),
                         then take the next connection: a gateway that drops mid-pass
  --gateway              answer a request for a unit it does not have with exception
                         code 0B (gateway target device failed to respond), as a
                         gateway does, instead of staying silent
  One connection is served at a time; the next waits until it closes.

Requests are framed by silence: a frame ends after 3.5 characters (10 bits each) of
silence at the line rate (--line's, else --baud's, else 19200; 1.75 ms above 19200).
A frame of a wrong length or with a bad CRC is dropped.

Faults (ADDRS: hex register addresses and ranges, e.g. 1100,1105-1108, or "all"; a
block read is affected when any of its registers is named):
  --latency MS           wait MS milliseconds before each answer, one request after the
                         other (a request that comes meanwhile waits its turn)
  --latency jitter:MIN:MAX
                         each request's answer time drawn uniformly from MIN to MAX ms
                         (repeatable with --seed)
  --latency MS,MS,...    the k-th request waits the k-th time; the last one repeats
  --latency rise:MS1:MS2:N
                         MS1 for the first N requests, MS2 for every one after
                         In these three forms every framed request counts (retries and
                         duplicates included) and is answered, even while an earlier
                         answer is pending, its time counted from its last byte; the
                         answers leave in request order: each at its request's last
                         byte plus its time, or when what was sent before it has gone,
                         whichever is later
  --answer-after MS      answer every request that frames correctly, duplicates included,
                         exactly MS milliseconds after its last byte, each on its own
                         schedule: a slow drive that queues everything. Not with --latency
  --baud N               pace answers as a line at N baud would (10 bits a byte): no answer
                         before the request, 3.5 characters of silence and the answer
                         could have crossed it
  --split A,B,...        write each answer in pieces of A, B, ... bytes, 5 ms apart
  --echo                 send each request's bytes back as they arrive, before the answer,
                         as a two-wire RS-485 adapter without echo suppression does
                         (not with --tcp)
  --blocks allow|refuse|ignore
                         a function-4 read or a function-16 write of more than one register
                         is answered (default), refused with exception code 01, or not
                         answered at all
  --silent ADDRS         ignore requests for these registers (no answer, no change)
  --bad-crc ADDRS        answer these registers with a wrong CRC (not with --tcp)
  --exception ADDRS      refuse these registers with exception code 04
  --stray N              follow each answer with N garbage bytes
  --stray-after MS       ... MS milliseconds after the answer instead of at once (an
                         answer due meanwhile waits for them)
  --twice D              send every answer (stray bytes included) a second time, the same
                         bytes, D milliseconds after the first; the next answer waits
  --wrong-unit ADDRS     answer these registers as unit 02 (03 when the unit is 2)
  --unplug-after N       close the terminal (or the listening socket) and exit 100 ms
                         after the N-th request
  --ignore-writes ADDRS  echo writes to these registers but keep the old value
  --drop PCT             leave out this percentage of answers (0 to 100, e.g. 2.5); a
                         write whose answer is left out has still been done
  --corrupt PCT          change one byte of this percentage of answers, so their CRC
                         fails; a write so answered has still been done (not with --tcp)
  --seed N               seed of the draws for --drop, --corrupt and --latency jitter
                         (default 1): the same seed and requests give the same answers
                         lost or damaged and the same answer times

What it answers: function 4 with a count of 1 to 125 gets every register's value when it
holds them all, exception code 02 when it lacks one, 03 for a count of 0 or above 125
(the count is checked first); function 6 writes and echoes, or gets 02 for a register
the model lacks; every other function (3 and 16 among them) gets 01. A write to unit 0
(broadcast) is done by every unit and answered by none. Frames for other units get no
answer (with --gateway: 0B). SIGTERM and SIGINT stop it cleanly.
)";

// Reads a whole decimal number in the closed range lo..hi. Anything else ends the program through
// Fail, so the return is reached only with a good value. For example, ParseNumberArg("--stray",
// "4097", 0, 4096) fails, and so does "10ms", because ParseInt wants the entire text to be the
// number.
long ParseNumberArg(const std::string& option, const std::string& text, long lo, long hi) {
    long value = 0;
    if (!ParseInt(text, 10, value) || value < lo || value > hi)
        Fail(option + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
             ", not '" + text + "'");
    return value;
}

// Accepts fractions such as "2.5" but not "2.5%", since std::from_chars must consume every
// character. The negated range test also refuses "nan": a comparison with NaN is false, so !(value
// >= 0 && value <= 100) is true.
double ParsePercentArg(const std::string& option, const std::string& text) {
    double value = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !(value >= 0 && value <= 100))
        Fail(option + " wants a percentage from 0 to 100, not '" + text + "'");
    return value;
}

// The only BAUD values --line takes; a speed outside this list, such as 14400, is refused.
constexpr long kLineSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Splits at the first two commas. For "9600,even,2", first is 4 and second is 9, which gives baud
// "9600", parity "even" and stop "2". The result keeps parity as its first letter ('n', 'e' or
// 'o') and the stop bits as 1 or 2. A third comma, as in "9600,even,2,x", leaves "2,x" as the stop
// field, and that is refused.
LineSettings ParseLine(const std::string& option, const std::string& text) {
    // Fail exits and never returns, so each check below can rely on bad() ending the parse, for
    // example before substr is called with npos.
    const auto bad = [&] {
        Fail(option + " wants BAUD,PARITY,STOP like 9600,even,2 (BAUD 1200 to 115200, PARITY " +
             "none|even|odd, STOP 1|2), not '" + text + "'");
    };
    const size_t first = text.find(',');
    // When there is no first comma, second is set to npos too, so a single test catches both a
    // missing first comma and a missing second one.
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos) bad();
    LineSettings line;
    long baud = 0;
    // Only a listed speed is stored in line.baud. An unlisted number gets past this test but is
    // refused by the line.baud == 0 check below.
    if (!ParseInt(text.substr(0, first), 10, baud)) bad();
    if (std::find(std::begin(kLineSpeeds), std::end(kLineSpeeds), baud) != std::end(kLineSpeeds))
        line.baud = baud;
    // An empty field, as in "9600,,1", matches none of the three words and is refused.
    const std::string parity = text.substr(first + 1, second - first - 1);
    const std::string stop = text.substr(second + 1);
    if (parity != "none" && parity != "even" && parity != "odd") bad();
    if (line.baud == 0 || (stop != "1" && stop != "2")) bad();
    // Indexing [0] is valid here because parity has already been checked to be one of three
    // non-empty words, and stop to be "1" or "2".
    line.parity = parity[0];
    line.stopBits = stop[0] - '0';
    return line;
}

// "all" sets the flag and names no addresses. Otherwise the text is a comma list of hex addresses
// and ranges: "1100,1105-1108" inserts 0x1100 and 0x1105 to 0x1108, five addresses in all.
AddressSet ParseAddresses(const std::string& option, const std::string& text) {
    AddressSet set;
    if (text == "all") {
        set.all = true;
        return set;
    }
    size_t pos = 0;
    // The loop runs while pos <= size, so an empty text or a trailing comma, as in "1100,", yields
    // an empty item. ParseInt rejects it, and the whole option fails.
    while (pos <= text.size()) {
        // std::string::find returns npos when there is no further comma. std::min clamps that to
        // the end of the text, so the last item runs to the end and pos then passes size, which
        // ends the loop.
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const size_t dash = item.find('-');
        long first = 0, last = 0;
        // A single address is parsed twice, into both first and last, so it becomes the
        // one-address range first..first.
        const bool ok = dash == std::string::npos
                            ? ParseInt(item, 16, first) && ParseInt(item, 16, last)
                            : ParseInt(item.substr(0, dash), 16, first) &&
                                  ParseInt(item.substr(dash + 1), 16, last);
        // Refuses reversed ranges such as "1108-1100" and anything above 0xFFFF, such as "10000".
        if (!ok || first < 0 || last > 0xFFFF || first > last)
            Fail(option + " wants hex addresses like 1100,1105-1108 or 'all', not '" + text + "'");
        // The counter is a long, so a range ending at 0xFFFF stops after that address; a 16-bit
        // counter would wrap to 0 and never stop.
        for (long a = first; a <= last; ++a) set.addresses.insert(static_cast<uint16_t>(a));
        pos = comma + 1;
    }
    return set;
}

// --units 1:large,3:small,7 or 1-3: the model of items without one is settled later, when
// --model is known (it may come after --units).
struct UnitItem {
    // An inclusive range of unit numbers: "7" gives 7..7, and "1-3" gives 1..3.
    long first, last;
    int model;  // -1: --model's, 0 large, 1 small
};

// --latency: MS, MS,MS,..., jitter:MIN:MAX or rise:MS:MS:N.
Latency ParseLatency(const std::string& option, const std::string& text) {
    // Fail exits, so a form that does not match stops the parse at this point.
    const auto bad = [&] {
        Fail(option + " wants MS, a list MS,MS,..., jitter:MIN:MAX or rise:MS:MS:N (MS 0 to " +
             "60000), not '" + text + "'");
    };
    // The numbers from `from` on, split at `separator`.
    const auto numbers = [&](size_t from, char separator) {
        // Each piece between separators must be a non-negative decimal, so an empty piece fails.
        // "rise:120:500:3" read from position 5 at ':' gives {120, 500, 3}. "250,,50" fails on its
        // empty middle piece.
        std::vector<long> values;
        for (size_t pos = from; pos <= text.size();) {
            const size_t end = std::min(text.find(separator, pos), text.size());
            long value = 0;
            if (!ParseInt(text.substr(pos, end - pos), 10, value) || value < 0) bad();
            values.push_back(value);
            pos = end + 1;
        }
        return values;
    };
    // Caps a time at 60000 ms. The lower bound of 0 is already enforced by numbers.
    const auto ms = [&](long value) {
        if (value > 60000) bad();
        return value;
    };
    Latency l;
    // rfind(prefix, 0) == 0 is a prefix test. 7 is the length of "jitter:", so only the part after
    // the colon is split.
    if (text.rfind("jitter:", 0) == 0) {
        const std::vector<long> v = numbers(7, ':');
        if (v.size() != 2) bad();
        l.kind = Latency::Kind::kJitter;
        l.minMs = ms(v[0]);
        l.maxMs = ms(v[1]);
        // MIN equal to MAX is allowed and gives a fixed time; "jitter:500:100" is refused.
        if (l.minMs > l.maxMs)
            Fail(option + " jitter:MIN:MAX wants MIN no larger than MAX, not '" + text + "'");
    } else if (text.rfind("rise:", 0) == 0) {
        // 5 is the length of "rise:". The third number, N, is a count of requests rather than a
        // time, so it has its own range of 1 to 1000000 instead of the ms cap.
        const std::vector<long> v = numbers(5, ':');
        if (v.size() != 3 || v[2] < 1 || v[2] > 1000000) bad();
        l.kind = Latency::Kind::kRise;
        l.beforeMs = ms(v[0]);
        l.afterMs = ms(v[1]);
        l.riseAfter = v[2];
    } else if (text.find(',') != std::string::npos) {
        l.kind = Latency::Kind::kList;
        for (long v : numbers(0, ',')) l.list.push_back(ms(v));
    } else {
        // With no prefix and no comma, numbers returns exactly one value. Text such as "fast", or
        // "jitter" without its colon, fails inside numbers.
        l.ms = ms(numbers(0, ',').front());
    }
    return l;
}

// Each item is N, N-M or either of those followed by ":MODEL". "1:large,3:small,7" gives {1,1,0},
// {3,3,1} and {7,7,-1}. "1-3:small" gives {1,3,1}, so all three units are small. Units named twice
// are not checked here; ParseOptions rejects them afterwards.
std::vector<UnitItem> ParseUnits(const std::string& option, const std::string& text, long lo,
                                 long hi) {
    std::vector<UnitItem> items;
    for (size_t pos = 0; pos <= text.size();) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        std::string item = text.substr(pos, comma - pos);
        UnitItem u{0, 0, -1};
        const size_t colon = item.find(':');
        if (colon != std::string::npos) {
            const std::string model = item.substr(colon + 1);
            if (model != "large" && model != "small")
                Fail(option + ": the model after ':' is large or small, not '" + model + "'");
            // The bool converts to int: small becomes 1 and large becomes 0.
            u.model = model == "small";
            // Cuts the model off, so only the number or range is left for the parsing below.
            item.resize(colon);
        }
        const size_t dash = item.find('-');
        const bool ok = dash == std::string::npos
                            ? ParseInt(item, 10, u.first) && ParseInt(item, 10, u.last)
                            : ParseInt(item.substr(0, dash), 10, u.first) &&
                                  ParseInt(item.substr(dash + 1), 10, u.last);
        // A hi of 247 means the range is not the --tcp one, so the message adds the wider range
        // that --tcp allows.
        if (!ok || u.first < lo || u.last > hi || u.first > u.last)
            Fail(option + " wants units " + std::to_string(lo) + " to " + std::to_string(hi) +
                 (hi == 247 ? " (0 to 255 with --tcp)" : "") +
                 " like 1,3,7 or 1-3 or 1:large,3:small, not '" + text + "'");
        items.push_back(u);
        pos = comma + 1;
    }
    return items;
}

}  // namespace

// With "all", any non-empty block is touched. Otherwise lower_bound finds the smallest named
// address at or after first, and the block touches the set when that address lies less than count
// past first. With the set {0x1105} and first 0x1100, a count of 10 gives 5 < 10, so the block is
// touched; a count of 5 gives 5 < 5, so it is not. A count of 0 never touches the set.
bool AddressSet::Touches(uint16_t first, unsigned count) const {
    if (all) return count > 0;
    const auto it = addresses.lower_bound(first);
    return it != addresses.end() && count > 0 && *it - first < static_cast<long>(count);
}

// The rate used to frame requests by silence: --line's baud when --line was given, else --baud's,
// else 19200. At 9600, FrameSilenceNs gives 35000000000 / 9600, which is 3645833 ns; at 38400 it
// gives the fixed 1750000 ns.
long Options::FramingBaud() const {
    if (checkLine) return line.baud;
    // --baud only accepts values from 50 upward, so a value above 0 here means the switch was
    // given.
    return baud > 0 ? baud : 19200;
}

// The whole text must be one number in the given base. std::from_chars skips no whitespace and
// takes no '+' or "0x", so " 5", "+5" and "0x10" all fail. A value out of range reports an error,
// and out is changed only when the parse succeeds.
bool ParseInt(const std::string& text, int base, long& out) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out, base);
    return ec == std::errc() && ptr == end;
}

// Exits with status 2 after printing the message with the program's prefix. It never returns, and
// every bad() lambda and every check in ParseOptions relies on that.
void Fail(const std::string& text) {
    std::fprintf(stderr, "torvane-drivesim: %s\n", text.c_str());
    std::exit(2);
}

// Reads argv once, from left to right, filling Options. Checks that depend on another switch, such
// as unit ranges that widen with --tcp, or switches that --tcp forbids, wait until after the loop
// because switches may come in any order.
Options ParseOptions(int argc, char** argv) {
    Options o;
    // Checked once the transport is known: it may come after them.
    std::optional<std::string> unitText, unitsText;
    // These record which switches were seen, for the checks after the loop. latency is needed
    // because Options holds a Latency value whether or not --latency was given.
    bool tcp = false, rtuTcp = false, latency = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Help is printed as soon as it is reached. An earlier bad switch has already failed with
        // status 2, so "--stray x --help" prints an error rather than the help.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--dump-only") {
            o.dumpOnly = true;
            continue;
        }
        if (arg == kEcho) {
            o.echo = true;
            continue;
        }
        if (arg == kGateway) {
            o.gateway = true;
            continue;
        }
        // Every switch that takes a value. The set is built once, on the first pass through the
        // loop, because it is static.
        static const std::set<std::string> kValued = {"--model",
                                                      "--values",
                                                      "--dump",
                                                      "--link",
                                                      "--journal",
                                                      "--timing",
                                                      "--max-seconds",
                                                      kUnit,
                                                      kUnits,
                                                      kLine,
                                                      kDumpAtExit,
                                                      kLatency,
                                                      kAnswerAfter,
                                                      kBaud,
                                                      kSplit,
                                                      kSilent,
                                                      kBadCrc,
                                                      kException,
                                                      kStray,
                                                      kStrayAfter,
                                                      kTwice,
                                                      kWrongUnit,
                                                      kUnplugAfter,
                                                      kIgnoreWrites,
                                                      kDrop,
                                                      kCorrupt,
                                                      kSeed,
                                                      kBlocks,
                                                      kTcp,
                                                      kRtuTcp,
                                                      kDropConnectionAfter};
        if (kValued.count(arg) == 0) Fail("unknown option " + arg + " (see --help)");
        // A valued switch as the last argument has nothing to read.
        if (i + 1 >= argc) Fail(arg + " needs a value (see --help)");
        // ++i consumes the value, so it is never treated as a switch itself: "--journal --echo"
        // writes a journal to a file named "--echo".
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
            // A later --latency replaces an earlier one. The flag records that the switch was
            // given, for the --answer-after check at the end.
            o.latency = ParseLatency(arg, value);
            latency = true;
        } else if (arg == kAnswerAfter) {
            // 0 is allowed and means an answer right after the last byte. The check at the end
            // treats any value from 0 upward as a sign that the switch was given.
            o.answerAfterMs = ParseNumberArg(arg, value, 0, 60000);
        } else if (arg == kBaud) {
            o.baud = ParseNumberArg(arg, value, 50, 4000000);
        } else if (arg == kSplit) {
            // Splits "3,4" into the pieces {3, 4}, each from 1 to 255 bytes. An empty piece, as in
            // "3,", fails.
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
            // 0 is accepted here, but it is refused later when --stray-after is also given.
            o.stray = ParseNumberArg(arg, value, 0, 4096);
        } else if (arg == kStrayAfter) {
            o.strayAfterMs = ParseNumberArg(arg, value, 0, 60000);
        } else if (arg == kTwice) {
            o.twiceMs = ParseNumberArg(arg, value, 0, 60000);
        } else if (arg == kWrongUnit) {
            o.wrongUnit = ParseAddresses(arg, value);
        } else if (arg == kUnplugAfter) {
            o.unplugAfter = ParseNumberArg(arg, value, 1, 1000000);
        } else if (arg == kDropConnectionAfter) {
            o.dropConnectionAfter = ParseNumberArg(arg, value, 1, 1000000);
        } else if (arg == kUnit) {
            // Stored as text for now: whether units 0 and 248 to 255 are allowed depends on --tcp,
            // which may come later on the line.
            unitText = value;
        } else if (arg == kUnits) {
            unitsText = value;
        } else if (arg == kLine) {
            // Besides the checks on port settings, this also makes --line's baud the one
            // FramingBaud uses.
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
            // The seed may be anything from 0 up to the largest 64-bit signed value.
            o.seed = ParseNumberArg(arg, value, 0, 0x7FFFFFFFFFFFFFFF);
        } else if (arg == kBlocks) {
            static const std::map<std::string, BlockReads> kPolicies = {
                {"allow", BlockReads::kAllow},
                {"refuse", BlockReads::kRefuse},
                {"ignore", BlockReads::kIgnore}};
            const auto it = kPolicies.find(value);
            if (it == kPolicies.end()) Fail("--blocks is allow, refuse or ignore");
            o.blocks = it->second;
        } else if (arg == kTcp || arg == kRtuTcp) {
            // --tcp and --rtu-tcp share one port field. The conditional expression is an lvalue
            // that selects the flag to set. Giving both switches is refused after the loop.
            o.tcpPort = ParseNumberArg(arg, value, 0, 65535);
            (arg == kTcp ? tcp : rtuTcp) = true;
        }
    }

    // A Modbus TCP server reached by its own address is often unit 255 or 0; on a line (and
    // behind an RTU gateway) 0 is the broadcast and 248 to 255 are reserved.
    const long unitLo = tcp ? 0 : 1, unitHi = tcp ? 255 : 247;
    // Each of --unit and --units names the whole set of units, so only one of them may be given.
    if (unitText && unitsText) Fail("--unit and --units do not go together");
    std::vector<UnitItem> unitItems;
    if (unitsText) {
        // Parsed now, when the transport's unit range is known.
        unitItems = ParseUnits(kUnits, *unitsText, unitLo, unitHi);
    } else {
        // Unit 1 is the default when neither switch was given.
        long unit = 1;
        if (unitText && (!ParseInt(*unitText, 10, unit) || unit < unitLo || unit > unitHi))
            Fail(std::string(kUnit) + " wants a number from " + std::to_string(unitLo) + " to " +
                 std::to_string(unitHi) + (tcp ? "" : " (0 to 255 with --tcp)") + ", not '" +
                 *unitText + "'");
        // A single unit is given model -1, so it takes --model like any other unit without a
        // model.
        unitItems.push_back({unit, unit, -1});
    }
    // Catches a unit named more than once across items: "1-3,2" fails on unit 2.
    std::set<long> seen;
    for (const UnitItem& item : unitItems)
        for (long u = item.first; u <= item.last; ++u) {
            if (!seen.insert(u).second) Fail("--units names unit " + std::to_string(u) + " twice");
            // A model of -1 is resolved only now, after the loop, so --model applies whether it
            // came before or after --units. With "--units 1:large,7 --model small", unit 1 is
            // large and unit 7 is small.
            o.units.push_back(
                {static_cast<uint8_t>(u), item.model < 0 ? o.small : item.model == 1});
        }

    if (tcp && rtuTcp) Fail("--tcp and --rtu-tcp do not go together");
    if (tcp || rtuTcp) {
        o.transport = tcp ? Transport::kModbusTcp : Transport::kRtuOverTcp;
        // --line reads the settings of a terminal and --link points at a terminal path, so neither
        // has anything to act on over a socket.
        if (o.checkLine) Fail("--line needs the pseudo-terminal, not TCP");
        if (!o.linkPath.empty()) Fail("--link needs the pseudo-terminal, not TCP");
    } else if (o.dropConnectionAfter != 0) {
        Fail("--drop-connection-after needs --tcp or --rtu-tcp");
    } else if (o.gateway) {
        Fail("--gateway needs --tcp or --rtu-tcp");
    }
    if (tcp) {
        // Modbus TCP frames carry no CRC to break, and an echoed request would read as its
        // own answer (same transaction id), so these have no meaning there.
        if (o.badCrc.all || !o.badCrc.addresses.empty()) Fail("--bad-crc: no CRC over --tcp");
        if (o.corruptPercent > 0) Fail("--corrupt: no CRC over --tcp");
        if (o.echo) Fail("--echo: no line to echo over --tcp");
    }
    // The two switches set answer times in different ways, so only one of them may be given.
    if (latency && o.answerAfterMs >= 0) Fail("--latency and --answer-after do not go together");
    // --stray-after only accepts values from 0 to 60000, so a value of 0 or more means it was
    // given. It delays the stray bytes, so it needs at least one of them.
    if (o.strayAfterMs >= 0 && o.stray == 0) Fail("--stray-after needs --stray N (N from 1)");
    return o;
}

}  // namespace torvane::sim
