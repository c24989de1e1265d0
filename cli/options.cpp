// torvane-cli's options with CLI11. Not for what the commands do (cli_main.cpp, bus.cpp).
#include "cli/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// CLI11 includes <iostream>, and with this standard library every file that does builds the
// standard streams and the classic locale when the program starts: some 49,000 instructions
// at every start, spent even when CLI11 never runs. The streams are declared here instead,
// and built (std::ios_base::Init) only before CLI11 is used.
#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#include <istream>
#include <ostream>
// Defining the include guard of <iostream> makes the <iostream> that CLI11 includes expand to
// nothing, so this file holds no static std::ios_base::Init object that would build the streams at
// program start.
#define _GLIBCXX_IOSTREAM 1
namespace std {
// These externs declare the same eight stream objects <iostream> would, so CLI11's uses of
// std::cout and std::cerr still compile and link against the library's objects.
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
extern wistream wcin;
extern wostream wcout;
extern wostream wcerr;
extern wostream wclog;
}  // namespace std
#endif
#include <CLI/CLI.hpp>

#include "core/parameter_file.h"
#include "core/scan.h"
#include "torvane_version.h"

namespace torvane {

namespace {

// The help's first paragraph; the defaults it names (19200 8N1, unit 1) are the defaults of Raw
// and Options.
const char kDescription[] =
    "Copies a drive's parameters between the drive and a parameter file (.csv, code page 949)\n"
    "over a serial line or an Ethernet gateway: Modbus RTU, 19200 8N1 unit 1 unless told "
    "otherwise.";

// The help's footer; the exit statuses it lists are the kExit constants of options.h, and Usage
// returns kExitUsage (2) for every usage error found below.
const char kFooter[] =
    "PORT is a serial port (/dev/ttyUSB0 on Linux, COM3 on Windows) or a gateway:\n"
    "tcp://HOST[:PORT] (Modbus TCP, port 502 by default) or rtu+tcp://HOST:PORT (RTU frames\n"
    "over TCP).\n"
    "Messages go to stderr in UTF-8, one per line, in Korean (--lang en or TORVANE_LANG=en:\n"
    "English), and a progress bar when stderr is a terminal; every pass ends with a summary\n"
    "line there, e.g.\n"
    "  19200 8N1 unit 1: 597 requests, 597 answers, 0 retries, 0 damaged\n"
    "A read saves over FILE atomically (over FILE.csv when FILE does not end in .csv). A write\n"
    "checks every line before it sends the first; a file the pass would not carry to its last\n"
    "parameter line is refused before anything is sent.\n"
    "\n"
    "Exit status: 0 the pass completed (compare: no difference; write --verify: every register\n"
    "verified; scan: a unit answered); 1 it stopped, failed or was refused (scan: no unit\n"
    "answered); 2 usage error, a file or a port that cannot be opened; 3 compare found\n"
    "differences; 4 verify found registers that differ. With --units, the worst of the\n"
    "units' statuses (0, then 3, 4, 1, 2).";

// --baud's choices: the port's line rates, written as the command line takes them.
std::vector<std::string> BaudChoices() {
    // --baud is kept as text (Raw::baud), so the allowed rates are turned into the exact strings
    // CLI::IsMember compares against; Settle turns the checked text back into a number with stoul.
    std::vector<std::string> bauds;
    for (uint32_t baud : kStandardBaudRates) bauds.push_back(std::to_string(baud));
    return bauds;
}

// Raw holds the values CLI11 (or ParsePlainPass) fills that still need turning into Options
// fields. Its defaults must match the help texts, since Settle reads them unchanged when the
// option is absent.
struct Raw {
    std::string baud = "19200", parity = "none", units;
    int stopBits = 1;
    // Optional so that Settle can tell "not given" from any value and pick 100 ms for scan and
    // doctor, kDefaultAnswerTimeoutMs otherwise.
    std::optional<uint32_t> timeoutMs;
    // The serial line's options, to refuse them when given for a gateway.
    std::vector<CLI::Option*> serialOnly;
};

// The port and its line: every command that talks to a drive takes them.
void AddLinkOptions(CLI::App& c, Options& o, Raw& raw) {
    // Every subcommand that calls AddLinkOptions requires --port; doctor declares its own --port
    // instead.
    c.add_option("--port", o.port,
                 "a serial port (/dev/ttyUSB0, COM3) or a gateway (tcp://HOST[:PORT], "
                 "rtu+tcp://HOST:PORT)")
        ->required();
    // Each serial-only option is also recorded in raw.serialOnly; SettleGateway later checks their
    // counts. The pointers belong to the CLI::App, so they are read only while that app exists.
    raw.serialOnly.push_back(c.add_option("--baud", raw.baud, "line speed (default 19200)")
                                 ->check(CLI::IsMember(BaudChoices())));
    raw.serialOnly.push_back(
        c.add_option("--parity", raw.parity, "none, even or odd (default none)")
            ->check(CLI::IsMember({"none", "even", "odd"})));
    raw.serialOnly.push_back(c.add_option("--stop-bits", raw.stopBits, "1 or 2 (default 1)")
                                 ->check(CLI::IsMember({1, 2})));
    c.add_option("--retries", o.retries,
                 "how often to send a request again whose answer is missing or damaged, 0 to 5 "
                 "(default 0)")
        ->check(CLI::Range(0, 5));
    c.add_option("--gap", o.gapMs,
                 "least silence before each request, in ms, 0 to 1000 (default 0)")
        ->check(CLI::Range(0, 1000));
    // --echo is serial-only too, so a gateway port with --echo is a usage error even though the
    // flag only sets o.echo.
    raw.serialOnly.push_back(
        c.add_flag("--echo", o.echo,
                   "the adapter hands back each request before its answer (a two-wire RS-485 "
                   "adapter without echo suppression): expect it and drop it"));
    c.add_option("--trace", o.trace,
                 "write every frame sent and received to FILE, one line each: microseconds "
                 "since the start, TX or RX, the transport, the bytes in hex and what the link "
                 "made of them; at 8 MiB FILE moves to FILE.1 and starts again");
}

// The options every pass over a file takes.
void AddPassOptions(CLI::App& c, Options& o, Raw& raw) {
    AddLinkOptions(c, o, raw);
    CLI::Option* unit =
        c.add_option("--unit", o.unit,
                     "the drive's Modbus unit, 1 to 247 (default 1); over tcp:// 0 to 255, 255 "
                     "or 0 being a Modbus TCP server's own unit")
            ->check(CLI::Range(0, 255));
    // --units goes to raw.units as text, and excludes --unit, so giving both is a CLI11 parse
    // error; Settle turns the text into o.units.
    c.add_option("--units", raw.units,
                 "a pass for each of these units (e.g. 1-3,7), one after another; FILE is then "
                 "a folder holding unit-001.csv ...")
        ->excludes(unit);
    // Written into the optional raw.timeoutMs, so an absent --timeout stays empty until Settle
    // picks the default.
    c.add_option("--timeout", raw.timeoutMs,
                 "how long to wait for each answer, in ms, 1 to 600000 (default 1000)")
        ->check(CLI::Range(1, 600000));
    c.add_option("--block", o.block,
                 "read (and write) up to N consecutive registers a request, 1 to 125 "
                 "(default 1; a write request carries at most 123); a drive that refuses is "
                 "read (written) one register a request")
        ->check(CLI::Range(1, 125));
    // FILE is required for write and compare; ParseArgs makes it optional for read, and Settle
    // then requires it unless --history supplies the folder.
    c.add_option("FILE", o.file, "the parameter file (with --units: the folder)")->required();
}

// The commands that read files only: diff, log, fleet (which talks to drives through its own
// file) and report.
template <typename Wants, typename AddLanguage>
void AddFileCommands(CLI::App& app, Options& o, const Wants& wants,
                     const AddLanguage& addLanguage) {
    // Each subcommand is added whatever `wants` says, so Chosen can ask it and the help lists it;
    // only its options depend on `wants`.
    CLI::App* diff = app.add_subcommand(
        "diff", "compare two parameter files register by register, with labels; talks to no drive");
    if (wants("diff")) {
        addLanguage(*diff);
        diff->add_option("A", o.file, "the first parameter file")->required();
        diff->add_option("B", o.other, "the second parameter file")->required();
        diff->add_flag("--json", o.json, "print one JSON document instead of lines");
    }
    CLI::App* log = app.add_subcommand(
        "log",
        "list the versions of a unit's file kept by read --history, with how many "
        "registers changed in each");
    if (wants("log")) {
        addLanguage(*log);
        log->add_option("FILE", o.file, "the unit's file (DIR/unit-003.csv)")->required();
        log->add_flag("--json", o.json, "print one JSON document instead of lines");
    }
    CLI::App* fleet = app.add_subcommand(
        "fleet",
        "read, compare or write every unit of every bus of a fleet file, every bus at "
        "once, into DIR/BUS/unit-NNN.csv");
    if (wants("fleet")) {
        addLanguage(*fleet);
        // IsMember limits COMMAND to three words; Settle maps the text to o.fleetCommand, with
        // anything but write and compare mapping to read.
        fleet->add_option("COMMAND", o.fleetAction, "read, compare or write")
            ->required()
            ->check(CLI::IsMember({"read", "compare", "write"}));
        fleet->add_option("FLEETFILE", o.fleetFile, "the fleet file")->required();
        // The fleet's DIR shares o.file with FILE, as report's DIR does; the fleet file itself
        // goes to o.fleetFile.
        fleet->add_option("DIR", o.file, "the folder of the buses' folders")->required();
        fleet->add_flag("--json", o.json, "the table as one JSON document");
        fleet->add_flag("--verify", o.verify, "write: read every written register back");
        fleet->add_flag("--history", o.history, "read: keep every version that differs");
    }
    CLI::App* report = app.add_subcommand(
        "report", "write one self-contained HTML page about every unit file in DIR");
    if (wants("report")) {
        addLanguage(*report);
        report->add_option("DIR", o.file, "the folder of the unit files (searched to any depth)")
            ->required();
        report->add_option("-o,--output", o.output, "the HTML file to write")->required();
        // --fleet shares o.fleetFile with the fleet subcommand's FLEETFILE.
        report->add_option("--fleet", o.fleetFile,
                           "the fleet file whose golden files the units are measured against");
    }
}

// Returns the first of the listed subcommands that CLI11 marks as parsed; with
// require_subcommand(1, 1) exactly one is, so the kRead at the end is only a fallback.
Command Chosen(const CLI::App& app) {
    for (const auto& [name, command] : {std::pair{"read", Command::kRead},
                                        {"write", Command::kWrite},
                                        {"compare", Command::kCompare},
                                        {"scan", Command::kScan},
                                        {"list-ports", Command::kListPorts},
                                        {"doctor", Command::kDoctor},

                                        {"diff", Command::kDiff},
                                        {"log", Command::kLog},
                                        {"fleet", Command::kFleet},
                                        {"report", Command::kReport}}) {
        if (app.get_subcommand(name)->parsed()) return command;
    }
    return Command::kRead;
}

// Prints the problem wrapped in the kUsage text of `w`, prefixed "torvane-cli: ", and returns
// kExitUsage so callers can return it directly.
int Usage(const std::string& problem, const words::Table& w) {
    std::fprintf(stderr, "torvane-cli: %s\n",
                 words::Say(w, words::Text::kUsage, {{"problem", problem}}).c_str());
    return kExitUsage;
}

// The language, before anything else, so that a usage error is said in it: --lang (anywhere
// before "--"), else TORVANE_LANG, else Korean. A usage error when the one that counts names
// neither language, said in the language in effect before it.
std::optional<std::string> TakeLanguage(int argc, char** argv, Options& o) {
    // Sets o.language when `name` names a language and reports no problem; otherwise returns the
    // message, said in the language in effect before this attempt.
    const auto take = [&o](std::string_view option,
                           std::string_view name) -> std::optional<std::string> {
        if (const std::optional<words::Language> language = words::LanguageNamed(name)) {
            o.language = *language;
            return std::nullopt;
        }
        return words::Say(words::TableOf(o.language), words::Text::kUsageLanguage,
                          {{"option", std::string(option)}, {"name", std::string(name)}});
    };
    std::optional<std::string> problem;
    // TORVANE_LANG is read first so that any --lang below overwrites both the language and the
    // problem; an empty variable counts as unset.
    if (const char* env = std::getenv("TORVANE_LANG"); env != nullptr && *env != '\0')
        problem = take("TORVANE_LANG", env);
    // Each --lang replaces `problem`, so only the last one counts: "--lang xx --lang en" ends in
    // English with no problem, "--lang en --lang xx" ends in a problem said in English.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") break;
        // A trailing "--lang" with no value is skipped here and left to CLI11 to report.
        if (arg == "--lang" && i + 1 < argc)
            problem = take("--lang", argv[++i]);
        else if (arg.starts_with("--lang="))
            problem = take("--lang", arg.substr(7));
    }
    return problem;
}

// What the unit and the line's options mean for the kind of port. Over tcp:// the unit is
// the MBAP header's, and a Modbus TCP server answers 255 (or 0) for itself; on a serial line,
// and over rtu+tcp:// whose frames a gateway puts on one, 0 is the broadcast, which no drive
// answers, and 248 to 255 are reserved. A write to 0 is refused even over tcp://: a gateway
// may pass it on to its line as a broadcast, and every drive there would take it.
std::string SettleGateway(const Options& o, const Raw& raw) {
    const words::Table& w = words::TableOf(o.language);
    using words::Text;
    const bool gateway = IsGatewayAddress(o.port);
    // A gateway address that does not parse leaves `address` empty, so it is held to the serial
    // range 1 to 247.
    const std::optional<GatewayAddress> address =
        gateway ? ParseGatewayAddress(o.port) : std::nullopt;
    const bool modbusTcp = address && address->kind == PortKind::kModbusTcp;
    if (!modbusTcp && (o.unit < 1 || o.unit > 247)) return words::Say(w, Text::kUsageUnit);
    if (o.unit == 0 && o.command == Command::kWrite) return words::Say(w, Text::kUsageWriteUnit0);
    // count() is above zero whenever the option was written on the command line, even with its
    // default value, so "--baud 19200" with a gateway is refused too.
    if (gateway) {
        for (const CLI::Option* option : raw.serialOnly)
            if (option->count() > 0)
                return words::Say(w, Text::kUsageSerialOption,
                                  {{"option", option->get_name()}, {"port", o.port}});
    }
    return {};
}

// What the parsed values mean together; a usage error as its message.
std::string Settle(Options& o, const Raw& raw) {
    const words::Table& w = words::TableOf(o.language);
    using words::Text;
    // raw.baud is either its default or a string that passed IsMember against BaudChoices, so
    // stoul sees only digits.
    o.line.baud = static_cast<uint32_t>(std::stoul(raw.baud));
    // Any text other than "even" and "odd" maps to no parity; CLI11 has already limited it to
    // none, even or odd.
    o.line.parity = raw.parity == "even"  ? Parity::kEven
                    : raw.parity == "odd" ? Parity::kOdd
                                          : Parity::kNone;
    o.line.stopBits = static_cast<uint8_t>(raw.stopBits);
    if (const std::string problem = SettleGateway(o, raw); !problem.empty()) return problem;
    // A scan asks many units, most of them absent: it waits less for each.
    const bool searching = o.command == Command::kScan || o.command == Command::kDoctor;
    // A scan or doctor without --timeout waits 100 ms per answer; every other command waits
    // kDefaultAnswerTimeoutMs.
    o.timeoutMs = raw.timeoutMs.value_or(searching ? 100 : kDefaultAnswerTimeoutMs);
    if (!o.profile.empty() && !o.save) return words::Say(w, Text::kUsageProfileNoSave);
    // A scan without --units asks units 1 to 247; a list ParseUnitList cannot read, such as "3-x",
    // is a usage error.
    if (!raw.units.empty() || o.command == Command::kScan) {
        const auto units = ParseUnitList(raw.units.empty() ? "1-247" : raw.units);
        if (!units) return words::Say(w, Text::kUsageUnits);
        o.units = *units;
    }
    // --dry-run sends nothing, so it is refused with --verify, a backup, a backup folder or
    // --units.
    if (o.dryRun && (o.verify || !o.backup.empty() || !o.backupDir.empty() || !o.units.empty()))
        return words::Say(w, Text::kUsageDryRun);
    // --history with no value leaves historyDir empty while history is true; the units' folder
    // given as FILE then becomes the history folder.
    if (o.command == Command::kRead && o.history && o.historyDir.empty()) {
        // "--units 1-3 DIR --history" and "--units 1-3 --history DIR" both mean DIR.
        if (o.units.empty()) return words::Say(w, Text::kUsageHistoryDir);
        o.historyDir = o.file;
    } else if (o.command == Command::kRead && o.history && o.file.empty() && !o.units.empty()) {
        o.file = o.historyDir;
    }
    // Needed because read's FILE is declared optional for --history; a single read without FILE
    // ends here.
    if (o.command == Command::kRead && o.file.empty()) return "FILE is required";
    if (o.command == Command::kFleet)
        o.fleetCommand = o.fleetAction == "write"     ? Command::kWrite
                         : o.fleetAction == "compare" ? Command::kCompare
                                                      : Command::kRead;
    // --backup-dir only makes sense per unit, and --backup only for a single unit, so each is
    // refused without or with --units.
    if (!o.backupDir.empty() && o.units.empty()) return words::Say(w, Text::kUsageBackupDir);
    if (!o.backup.empty() && !o.units.empty()) return words::Say(w, Text::kUsageBackupWithUnits);
    if (!o.backup.empty()) {
        // Saved over the file being written, the backup would replace the new values with
        // the old ones (or the other way about).
        namespace fs = std::filesystem;
        std::error_code ec;
        // weakly_canonical resolves the existing part of the path and normalises the rest, so
        // "./a.csv" and "a.csv" compare equal; u8path reads the option as UTF-8.
        const fs::path backup = fs::weakly_canonical(fs::u8path(o.backup), ec);
        // The backup is compared with FILE and with the transfer log name derived from it; once
        // any call sets `ec`, the comparisons stop and the backup is let through.
        for (const std::string& name : {o.file, TransferLogFileName(o.file)}) {
            if (!ec && backup == fs::weakly_canonical(fs::u8path(name), ec))
                return words::Say(w, Text::kUsageBackupIsFile);
        }
    }
    if (!o.backupDir.empty()) {
        namespace fs = std::filesystem;
        std::error_code ec;
        // The backup folder may not be the units' folder itself, compared after the same
        // normalisation.
        if (fs::weakly_canonical(fs::u8path(o.backupDir), ec) ==
            fs::weakly_canonical(fs::u8path(o.file), ec))
            return words::Say(w, Text::kUsageBackupDirIsFolder);
    }
    return {};
}

// A plain pass (read, write or compare with the common options, each given once, every value
// plain decimal within its range) read without CLI11: building the parser costs more than the
// rest of a one-register read over TCP. Fills `o` and `raw` as CLI11 would and returns true;
// false for anything else, which goes to CLI11 for the same result and the same messages.
bool ParsePlainPass(int argc, char** argv, Options& o, Raw& raw) {
    // Takes plain decimal only: empty text, more than six digits, a leading zero ("05") or any
    // non-digit goes to CLI11. Six digits cap n at 999999, so the sum cannot overflow before the
    // range check.
    const auto number = [](std::string_view text, uint32_t low, uint32_t high, uint32_t& value) {
        if (text.empty() || text.size() > 6 || (text[0] == '0' && text.size() > 1)) return false;
        uint32_t n = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<uint32_t>(c - '0');
        }
        if (n < low || n > high) return false;
        value = n;
        return true;
    };
    int i = 1;
    // Skips leading --lang options; "--lang" skips its value too, and a word such as "--language"
    // makes the fast path give up.
    for (; i < argc && std::string_view(argv[i]).starts_with("--lang"); ++i) {
        if (std::string_view(argv[i]) == "--lang")
            ++i;
        else if (!std::string_view(argv[i]).starts_with("--lang="))
            return false;
    }
    // Only --lang options, or nothing at all: CLI11 prints the missing-subcommand error.
    if (i >= argc) return false;
    // A word that names a command after the command, or --lang twice, is left to CLI11.
    int languages = 0;
    // Counts every --lang form anywhere, and gives up when a command name appears after the
    // command, e.g. "read --port p write".
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        languages += arg == "--lang" || arg.starts_with("--lang=");
        if (k > i && (arg == "read" || arg == "write" || arg == "compare" || arg == "scan" ||
                      arg == "list-ports" || arg == "doctor"))
            return false;
    }
    if (languages > 1) return false;
    // Only read, write and compare take the fast path; scan, doctor and the file commands always
    // go through CLI11.
    const std::string_view command = argv[i++];
    if (command == "read")
        o.command = Command::kRead;
    else if (command == "write")
        o.command = Command::kWrite;
    else if (command == "compare")
        o.command = Command::kCompare;
    else
        return false;
    // One flag per option: a repeated option returns false so that CLI11 reports it with its own
    // message.
    bool port = false, file = false, unit = false, retries = false, gap = false, block = false,
         verify = false;
    for (; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A word without a dash is FILE; a second one, or an empty argument, goes to CLI11.
        if (!arg.starts_with("-")) {
            if (file || arg.empty()) return false;
            o.file = arg;
            file = true;
            continue;
        }
        if (arg.starts_with("--lang=")) continue;
        // --verify is taken only for write and only once; for read or compare it falls through and
        // is treated as an option needing a value.
        if (arg == "--verify" && o.command == Command::kWrite && !verify) {
            o.verify = verify = true;
            continue;
        }
        // Every other option takes the next word as its value; a value that is missing or starts
        // with '-' goes to CLI11.
        if (i + 1 >= argc) return false;
        const std::string_view value = argv[++i];
        if (value.empty() || value[0] == '-') return false;
        uint32_t n = 0;
        if (arg == "--lang") {
            // TakeLanguage has read it already.
        } else if (arg == "--port" && !port) {
            o.port = value;
            port = true;
        } else if (arg == "--timeout" && !raw.timeoutMs && number(value, 1, 600000, n)) {
            raw.timeoutMs = n;
        } else if (arg == "--unit" && !unit && number(value, 0, 255, n)) {
            o.unit = static_cast<int>(n);
            unit = true;
        } else if (arg == "--retries" && !retries && number(value, 0, 5, n)) {
            o.retries = static_cast<int>(n);
            retries = true;
        } else if (arg == "--gap" && !gap && number(value, 0, 1000, n)) {
            o.gapMs = n;
            gap = true;
        } else if (arg == "--block" && !block && number(value, 1, 125, n)) {
            o.block = static_cast<int>(n);
            block = true;
        } else {
            // Anything not listed, such as --baud, --units, --trace or a value out of range,
            // leaves the whole command line to CLI11.
            return false;
        }
    }
    // Port and FILE are both needed; a read without FILE, for instance, goes to CLI11 and Settle.
    return port && file;
}

}  // namespace

std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
    // The version needs no parser at all.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("torvane-cli %s\n", TORVANE_VERSION);
        return kExitCompleted;
    }
    // The language is settled before any parsing, so every later usage error, from the fast path
    // or CLI11, is said in it.
    if (const std::optional<std::string> problem = TakeLanguage(argc, argv, o))
        return Usage(*problem, words::TableOf(o.language));
    const words::Table& w = words::TableOf(o.language);
    {
        // The fast path works on a copy, so when it gives up `o` still holds only the language for
        // CLI11 to fill.
        Options plain = o;
        Raw plainRaw;
        if (ParsePlainPass(argc, argv, plain, plainRaw)) {
            o = std::move(plain);
            if (const std::string problem = Settle(o, plainRaw); !problem.empty())
                return Usage(problem, w);
            return std::nullopt;
        }
    }
    // Built once, on first reach, and only when CLI11 is about to run; it constructs the standard
    // streams that the guard above kept from being built at start.
    static const std::ios_base::Init streams;  // before CLI11 can write to them
    CLI::App app(kDescription, "torvane-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("torvane-cli ") + TORVANE_VERSION);
    // Exactly one subcommand: none or two is a ParseError reported through Usage.
    app.require_subcommand(1, 1);
    // --lang may come before the subcommand or among its options (TakeLanguage read it).
    std::string language;
    const auto addLanguage = [&language](CLI::App& c) {
        c.add_option("--lang", language,
                     "the language of the messages: ko (Korean, the default) or en (English); "
                     "TORVANE_LANG=ko|en sets it too, the option wins");
    };
    addLanguage(app);
    Raw raw;
    // Only the subcommand asked for gets its options (all of them for help).
    int first = 1;
    // Skips leading --lang options the way ParsePlainPass does, "--lang" taking two words and
    // "--lang=en" one, to find the subcommand's word.
    while (first < argc && std::string_view(argv[first]).starts_with("--lang"))
        first += std::string_view(argv[first]) == "--lang" ? 2 : 1;
    const std::string wanted = first < argc ? argv[first] : "";
    // An empty or dashed first word, such as "--help", sets up every subcommand's options so the
    // full help can list them; "read --help" sets up read's alone.
    const auto wants = [&wanted](const char* name) {
        return wanted == name || wanted.empty() || wanted[0] == '-';
    };

    CLI::App* read = app.add_subcommand(
        "read",
        "ask the drive for the register of every line of FILE and save the answers over FILE "
        "when the pass completes");
    if (wants("read")) {
        AddPassOptions(*read, o, raw);
        addLanguage(*read);
    }
    CLI::App* write =
        app.add_subcommand("write",
                           "write the value of every line of FILE into the drive, bounded by the "
                           "built-in limits; the range report of clamped values goes to stdout");
    if (wants("write")) {
        AddPassOptions(*write, o, raw);
        addLanguage(*write);
        write->add_flag("--verify", o.verify,
                        "read every written register back and compare it with the value sent; "
                        "each mismatch goes to stdout");
        write->add_option("--backup", o.backup,
                          "before the first write, save the drive's values of FILE's registers "
                          "to BACKUP (a parameter file; not FILE itself); if that fails nothing "
                          "is written");
        write->add_flag("--changed-only", o.changedOnly,
                        "read FILE's registers first and write only those whose drive value "
                        "differs from the value the write would send (after clamping)");
        write->add_flag("--dry-run", o.dryRun,
                        "read FILE's registers, print what a write would change and clamp, and "
                        "send no write");
        write->add_option("--backup-dir", o.backupDir,
                          "with --units: save each unit's values to BACKUP_DIR/unit-NNN.csv "
                          "before its write");
    }
    CLI::App* compare =
        app.add_subcommand("compare",
                           "read the register of every line of FILE and list on stdout those whose "
                           "drive value differs from the file's; saves nothing");
    if (wants("compare")) {
        AddPassOptions(*compare, o, raw);
        addLanguage(*compare);
        compare->add_flag("--json", o.json, "print one JSON document instead of lines");
    }
    CLI::App* scan = app.add_subcommand(
        "scan", "ask each unit for the first register of each model and list those that answer");
    if (wants("scan")) {
        AddLinkOptions(*scan, o, raw);
        addLanguage(*scan);
        scan->add_option("--units", raw.units, "the units to ask (default 1-247), e.g. 1-10,15");
        scan->add_option("--timeout", raw.timeoutMs,
                         "how long to wait for each answer, in ms (default 100)")
            ->check(CLI::Range(1, 600000));
    }
    addLanguage(*app.add_subcommand("list-ports", "list the serial ports, one a line"));
    CLI::App* doctor = app.add_subcommand(
        "doctor",
        "find the drive on PORT and the link settings it answers at: baud rates, parity and "
        "stop bits, units (1-10 at every setting, then 11-247), the adapter's echo; then time "
        "its answers and try a block read, and print the options to use");
    if (wants("doctor")) {
        doctor
            ->add_option("--port", o.port,
                         "a serial port (/dev/ttyUSB0, COM3) or a gateway (tcp://HOST[:PORT], "
                         "rtu+tcp://HOST:PORT: units only)")
            ->required();
        addLanguage(*doctor);
        doctor->add_option("--units", raw.units,
                           "ask only these units at every setting, e.g. 1-10,15");
        doctor
            ->add_option("--timeout", raw.timeoutMs,
                         "how long to wait for each unit's answer, in ms (default 100)")
            ->check(CLI::Range(1, 10000));
        doctor->add_flag("--all", o.all,
                         "after the first drive, ask every unit at its setting and list all "
                         "that answer");
        doctor->add_flag("--save", o.save,
                         "write the settings found into the profile the Windows program reads");
        doctor->add_option("--profile", o.profile,
                           "with --save: the profile to write (default torvane.ini beside "
                           "torvane-cli.exe on Windows, in the current folder elsewhere)");
    }
    // expected(0, 1) lets --history stand alone or take one folder; o.history comes from the
    // callback, since historyDir may stay empty.
    if (wants("read")) {
        read->add_option("--history", o.historyDir,
                         "keep every version that differs from the last one kept in "
                         "DIR/history/unit-NNN/YYYYMMDD-HHMMSS.csv (with --units, DIR may be "
                         "left out: the units' folder); a git repository in DIR gets a commit "
                         "per changed unit")
            ->expected(0, 1);
        // A single read names the folder; --units may leave it out.
        read->get_option("FILE")->required(false);
        // The callback runs once read has been parsed and records whether --history appeared, with
        // or without a folder.
        read->callback([&o, read] { o.history = read->count("--history") > 0; });
    }
    // The file commands get their options through the same `wants` test and the same --lang
    // option.
    AddFileCommands(app, o, wants, addLanguage);
    // --units DIR: read, compare and write take a folder; --json prints the table as JSON.
    if (wants("read")) read->add_flag("--json", o.json, "with --units: the table as JSON");
    if (wants("write")) write->add_flag("--json", o.json, "with --units: the table as JSON");

    // Parse errors are turned into usage messages in the chosen language; help and version print
    // through CLI11 and return 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        // app.exit prints the help text for the subcommand that asked for it, so help ends the
        // program with status 0 and no command is run.
        return kExitCompleted;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e);
        return kExitCompleted;
    } catch (const CLI::ParseError& e) {
        return Usage(e.what(), w);
    }
    // Settle runs while `app` still exists, because raw.serialOnly points at options the app owns.
    o.command = Chosen(app);
    if (const std::string problem = Settle(o, raw); !problem.empty()) return Usage(problem, w);
    return std::nullopt;
}

}  // namespace torvane
