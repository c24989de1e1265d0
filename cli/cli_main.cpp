// torvane-cli: connect the port, OPEN the file, then READ, WRITE or compare, exactly as the
// dialog does, with the same pass; and list the serial ports. Exit status: 0 completed,
// 1 stopped or failed, 2 usage, file or port error, 3 compare found differences, 4 verify
// found mismatches. Not for anything the pass does not do.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "cli/console_view.h"
#include "cli/pass_loop.h"
#include "cli/report.h"
#include "core/link.h"
#include "core/parameter_file.h"
#include "core/pass.h"
#include "platform/file_store.h"
#include "platform/text.h"
#include "serial/comm.h"
#include "serial/ports.h"
#include "torvane_version.h"

using namespace torvane;

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDifferences = 3;
constexpr int kExitMismatches = 4;

enum class Command { kRead, kWrite, kCompare, kListPorts };

struct Options {
    Command command = Command::kRead;
    std::string port;
    std::string file;
    LineSettings line;
    int unit = 1;
    uint32_t timeoutMs = kDefaultAnswerTimeoutMs;
    int retries = 0;
    bool verify = false;
    std::string backup;
    bool json = false;
};

const char kDescription[] =
    "Copies a drive's parameters between the drive and a parameter file (.csv, code page 949)\n"
    "over a serial line: Modbus RTU, 19200 8N1 unit 1 unless told otherwise.";

const char kFooter[] =
    "Messages go to stderr in UTF-8, one per line, and a progress bar when stderr is a\n"
    "terminal; every pass ends with a summary line there, e.g.\n"
    "  19200 8N1 unit 1: 597 requests, 597 answers, 0 retries, 0 damaged\n"
    "A read saves over FILE atomically (over FILE.csv when FILE does not end in .csv). A write\n"
    "checks every line before it sends the first; a file the pass would not carry to its last\n"
    "parameter line is refused before anything is sent.\n"
    "\n"
    "Exit status: 0 the pass completed (compare: no difference; write --verify: every register\n"
    "verified); 1 it stopped, failed or was refused; 2 usage error, a file or a port that cannot\n"
    "be opened; 3 compare found differences; 4 verify found registers that differ.";

const std::vector<std::string> kBauds = {"1200",  "2400",  "4800",  "9600",
                                         "19200", "38400", "57600", "115200"};

// The options every pass takes.
void AddPassOptions(CLI::App& pass, Options& o, std::string& baud, std::string& parity,
                    int& stopBits) {
    pass.add_option("--port", o.port,
                    "the serial port: a device path on Linux (/dev/ttyUSB0), COMn on Windows")
        ->required();
    pass.add_option("--baud", baud, "line speed (default 19200)")->check(CLI::IsMember(kBauds));
    pass.add_option("--parity", parity, "none, even or odd (default none)")
        ->check(CLI::IsMember({"none", "even", "odd"}));
    pass.add_option("--stop-bits", stopBits, "1 or 2 (default 1)")->check(CLI::IsMember({1, 2}));
    pass.add_option("--unit", o.unit, "the drive's Modbus unit, 1 to 247 (default 1)")
        ->check(CLI::Range(1, 247));
    pass.add_option("--timeout", o.timeoutMs,
                    "how long to wait for each answer, in ms, 1 to 600000 (default 1000)")
        ->check(CLI::Range(1, 600000));
    pass.add_option("--retries", o.retries,
                    "how often to send a request again whose answer is missing or damaged, 0 "
                    "to 5 (default 0)")
        ->check(CLI::Range(0, 5));
    pass.add_option("FILE", o.file, "the parameter file")->required();
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "torvane-cli: %s\n(torvane-cli --help explains the options)\n",
                 problem.c_str());
    return kExitUsage;
}

std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
    CLI::App app(kDescription, "torvane-cli");
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("torvane-cli ") + TORVANE_VERSION);
    app.require_subcommand(1, 1);
    std::string baud = "19200", parity = "none";
    int stopBits = 1;

    CLI::App* read = app.add_subcommand(
        "read",
        "ask the drive for the register of every line of FILE and save the answers "
        "over FILE when the pass completes");
    AddPassOptions(*read, o, baud, parity, stopBits);

    CLI::App* write =
        app.add_subcommand("write",
                           "write the value of every line of FILE into the drive, bounded by the "
                           "built-in limits; the range report of clamped values goes to stdout");
    AddPassOptions(*write, o, baud, parity, stopBits);
    write->add_flag("--verify", o.verify,
                    "read every written register back and compare it with the value sent; "
                    "each mismatch goes to stdout");
    write->add_option("--backup", o.backup,
                      "before the first write, save the drive's values of FILE's registers "
                      "to BACKUP (a parameter file; not FILE itself); if that fails nothing "
                      "is written");

    CLI::App* compare =
        app.add_subcommand("compare",
                           "read the register of every line of FILE and list on stdout those whose "
                           "drive value differs from the file's; saves nothing");
    AddPassOptions(*compare, o, baud, parity, stopBits);
    compare->add_flag("--json", o.json, "print one JSON document instead of lines");

    CLI::App* list = app.add_subcommand("list-ports", "list the serial ports, one a line");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        app.exit(e);
        return kExitCompleted;
    } catch (const CLI::CallForVersion& e) {
        app.exit(e);
        return kExitCompleted;
    } catch (const CLI::ParseError& e) {
        return Usage(e.what());
    }

    o.command = read->parsed()      ? Command::kRead
                : write->parsed()   ? Command::kWrite
                : compare->parsed() ? Command::kCompare
                : list->parsed()    ? Command::kListPorts
                                    : Command::kRead;
    o.line.baud = static_cast<uint32_t>(std::stoul(baud));
    o.line.parity = parity == "even"  ? Parity::kEven
                    : parity == "odd" ? Parity::kOdd
                                      : Parity::kNone;
    o.line.stopBits = static_cast<uint8_t>(stopBits);
    if (!o.backup.empty()) {
        // Saved over the file being written, the backup would replace the new values with
        // the old ones (or the other way about).
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path backup = fs::weakly_canonical(fs::u8path(o.backup), ec);
        for (const std::string& name : {o.file, TransferLogFileName(o.file)}) {
            if (!ec && backup == fs::weakly_canonical(fs::u8path(name), ec))
                return Usage("--backup may not name FILE itself");
        }
    }
    return std::nullopt;
}

// The link's frame port: the serial port, once it has been set.
class CPortWriter : public IFramePort {
  public:
    void Attach(CComm& comm) { m_comm = &comm; }
    void DiscardInput() override { m_comm->PurgeInput(); }
    void WriteCommBlock(const uint8_t* bytes, uint32_t length) override {
        m_comm->WriteCommBlock(bytes, length);
    }

  private:
    CComm* m_comm = nullptr;
};

void Print(FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

int ListPorts() {
    for (const PortInfo& port : ListSerialPorts())
        std::printf("%s\t%s\n", port.name.c_str(), port.description.c_str());
    return kExitCompleted;
}

PassKind KindOf(Command command) {
    return command == Command::kWrite     ? PassKind::kWrite
           : command == Command::kCompare ? PassKind::kCompare
                                          : PassKind::kRead;
}

// What goes to stdout, and the exit status, once the pass has ended.
int Report(const Options& o, const PassResult& result) {
    const bool completed = result.end == PassEnd::kCompleted;
    switch (o.command) {
        case Command::kRead:
            if (!completed) return kExitFailed;
            std::printf("saved: %s\n", TransferLogFileName(o.file).c_str());
            return kExitCompleted;
        case Command::kWrite:
            if (!result.rangeReport.empty()) Print(stdout, Cp949ToUtf8(result.rangeReport));
            if (!result.mismatches.empty()) {
                Print(stdout, result.verifyReport);
                return kExitMismatches;
            }
            return completed ? kExitCompleted : kExitFailed;
        case Command::kCompare:
            if (!completed) return kExitFailed;
            Print(stdout, o.json ? CompareJson(o.file, result.compared, result.differences)
                                 : CompareText(result.compared, result.differences));
            return result.differences.empty() ? kExitCompleted : kExitDifferences;
        case Command::kListPorts:
            break;
    }
    return kExitFailed;
}

int RunPass(const Options& o) {
    const bool tty = isatty(fileno(stderr)) != 0;
    CConsoleView view(tty);
    CPortWriter writer;
    CSteadyTimer timer;
    CFileStorePort<CFileStore> files;
    CModbusLink link(writer, timer);
    link.Configure({o.timeoutMs, o.retries});
    CPassLoop loop(link, timer, [&view](std::string_view text) { view.ShowMessage(text); });
    // Declared last, so destroyed first: until the port is closed its reader thread hands
    // chunks to the loop, which reaches the link, the pass and the rest above.
    CComm comm;
    writer.Attach(comm);
    loop.Attach(comm);

    comm.SetLineSettings(o.line);
    comm.SetNotifyWindow(&loop);
    if (comm.OpenPortByName(o.port) != 1) {
        std::fprintf(stderr, "torvane-cli: %s\n", comm.LastError().c_str());
        return kExitUsage;
    }
    OpenResult opened = OpenParameterFile(files, o.file);
    if (!opened.file) {
        view.ShowMessage(opened.message);
        if (!opened.osReason.empty())
            std::fprintf(stderr, "torvane-cli: %s: %s\n", o.file.c_str(), opened.osReason.c_str());
        comm.CloseConnection();
        return kExitUsage;
    }
    if (opened.file->Bytes().empty()) {
        std::fprintf(stderr, "torvane-cli: %s is empty\n", o.file.c_str());
        comm.CloseConnection();
        return kExitUsage;
    }
    CPass pass(*opened.file, KindOf(o.command), {static_cast<uint8_t>(o.unit), o.verify, o.backup},
               link, files, view);
    loop.Locked([&] { pass.Start(); });
    loop.Run(pass);
    comm.CloseConnection();
    std::fprintf(stderr, "%s\n",
                 SummaryLine(o.line, static_cast<uint8_t>(o.unit), pass.Result().counts).c_str());
    return Report(o, pass.Result());
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    Options options;
    if (const std::optional<int> exit = ParseArgs(argc, argv, options)) return *exit;
    if (options.command == Command::kListPorts) return ListPorts();
    return RunPass(options);
}
