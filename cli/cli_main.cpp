// torvane-cli: connect the port, OPEN the file, then READ or WRITE, exactly as the dialog
// does, with the same engine. Exit status: 0 completed, 1 stopped or failed, 2 usage,
// file or port error. Not for anything the dialog cannot do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "cli/console_view.h"
#include "cli/engine_loop.h"
#include "core/parameter_file.h"
#include "core/transfer_engine.h"
#include "platform/file_store.h"
#include "platform/text.h"
#include "serial/comm.h"
#include "torvane_version.h"

using namespace torvane;

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kHelp[] =
    "Usage: torvane-cli read  --port PORT [--timeout MS] FILE\n"
    "       torvane-cli write --port PORT [--timeout MS] FILE\n"
    "\n"
    "Copies a drive's parameters between the drive and a parameter file (.csv, code page\n"
    "949) over a serial line: 19200 8N1, Modbus RTU unit 1.\n"
    "\n"
    "  read    asks the drive for the register of every line of FILE and, when the pass\n"
    "          completes, saves the answers over FILE (over FILE.csv when FILE does not end\n"
    "          in .csv). The save is atomic: FILE is either the old or the new contents.\n"
    "  write   writes the value of every line of FILE into the drive, bounded by the\n"
    "          built-in limits; the range report of clamped values goes to stdout.\n"
    "          Every line is checked before the first is sent: a bad line sends nothing.\n"
    "\n"
    "  --port PORT    a device path on Linux (/dev/ttyUSB0, a pseudo-terminal), COMn on\n"
    "                 Windows\n"
    "  --timeout MS   how long to wait for each answer (default 1000)\n"
    "  --help         this text\n"
    "  --version      the version of torvane-cli\n"
    "\n"
    "Messages go to stderr in UTF-8, one per line; a progress bar too when stderr is a\n"
    "terminal.\n"
    "\n"
    "Exit status: 0 the pass completed; 1 it stopped or failed (exception answer, refused\n"
    "Data, CRC or answer mismatch, no answer, save failure, port lost); 2 usage error, a\n"
    "file or a port that cannot be opened.\n";

struct Options {
    bool read = false;
    std::string port;
    std::string file;
    uint32_t timeoutMs = kDefaultAnswerTimeoutMs;
};

int Usage(const char* problem) {
    std::fprintf(stderr, "torvane-cli: %s\n(torvane-cli --help explains the options)\n", problem);
    return kExitUsage;
}

std::optional<int> ParseArgs(int argc, char** argv, Options& o) {
    if (argc < 2) return Usage("no command: read or write");
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return kExitCompleted;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("torvane-cli %s\n", TORVANE_VERSION);
            return kExitCompleted;
        }
    }
    const std::string command = argv[1];
    if (command != "read" && command != "write")
        return Usage(("unknown command: " + command).c_str());
    o.read = command == "read";
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" || arg == "--timeout") {
            if (i + 1 >= argc) return Usage((arg + " needs a value").c_str());
            const std::string value = argv[++i];
            if (arg == "--port") {
                o.port = value;
            } else {
                char* end = nullptr;
                const unsigned long ms = std::strtoul(value.c_str(), &end, 10);
                if (value.empty() || *end || ms == 0 || ms > 600000)
                    return Usage("--timeout takes milliseconds from 1 to 600000");
                o.timeoutMs = static_cast<uint32_t>(ms);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option: " + arg).c_str());
        } else if (o.file.empty()) {
            o.file = arg;
        } else {
            return Usage("more than one FILE");
        }
    }
    if (o.port.empty()) return Usage("--port is required");
    if (o.file.empty()) return Usage("FILE is required");
    return std::nullopt;
}

// The engine's frame port: the serial port, once it has been set.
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

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    Options options;
    if (const std::optional<int> exit = ParseArgs(argc, argv, options)) return *exit;

    CConsoleView view(options.file, isatty(fileno(stderr)) != 0);
    CPortWriter writer;
    CDeadlineTimer timer;
    CFileStorePort<CFileStore> files;
    CTransferEngine engine(view, writer, timer, files);
    engine.SetAnswerTimeout(options.timeoutMs);
    CEngineLoop loop(engine, timer, [&view](std::string_view text) { view.ShowMessage(text); });
    // Declared last, so destroyed first: until the port is closed its reader thread hands
    // chunks to the loop, which reaches the engine, the view and the rest above.
    CComm comm;
    writer.Attach(comm);
    loop.Attach(comm);

    comm.SetNotifyWindow(&loop);
    if (comm.OpenPortByName(options.port) != 1) {
        std::fprintf(stderr, "torvane-cli: %s\n", comm.LastError().c_str());
        return kExitUsage;
    }

    bool loaded = false;
    loop.Locked([&] {
        engine.OnOpenButton();
        loaded = view.Enabled(kIdRead);
        if (!loaded) return;
        if (options.read)
            engine.OnReadButton();
        else
            engine.OnWriteButton();
    });
    if (!loaded) {
        if (view.MessageCount() == 0)
            std::fprintf(stderr, "torvane-cli: %s is empty\n", options.file.c_str());
        comm.CloseConnection();
        return kExitUsage;
    }
    loop.Run();
    comm.CloseConnection();

    if (!options.read && !engine.m_strRange.empty()) {
        const std::string report = Cp949ToUtf8(engine.m_strRange);
        std::fwrite(report.data(), 1, report.size(), stdout);
    }
    if (engine.Outcome() != PassOutcome::kCompleted) return kExitFailed;
    if (options.read) std::printf("saved: %s\n", TransferLogFileName(options.file).c_str());
    return kExitCompleted;
}
