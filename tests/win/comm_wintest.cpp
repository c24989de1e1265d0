// torvane-comm-wintest: reads one register of a drive through the Windows port, as the
// tool does, and prints what came back. Run by scripts/wine_comm_test.sh against the drive
// simulator; also usable on a real machine with a real drive or gateway.
//
//   torvane-comm-wintest PORT ADDRESS [LINE]
//     PORT: a number (opened as the dialog opens it), a name such as COM5, or a gateway
//       (tcp://HOST[:PORT] asked in Modbus TCP frames, rtu+tcp://HOST:PORT in RTU frames)
//     ADDRESS: the register, four hex digits
//     LINE: the line settings as BAUD,PARITY,STOP (e.g. 9600,odd,2); default 19200,none,1
//   torvane-comm-wintest --dcb
//     checks the DCB the port sets for 9600 8E2 and for the defaults, field by field:
//     prints "dcb <settings>: ok" or each wrong field, exits 0 when all are right
//   torvane-comm-wintest --list-ports
//     prints "port: <name>\t<description>" for every port ListSerialPorts finds
//
// Prints, in order:
//   answer: <bytes>         the first read
//   idle-cpu-ms: <n>        CPU time spent during a second of listening to a silent line
//   parked-answer: <bytes>  a second read whose last chunk is left unreleased
//   close-ms: <n>           how long CloseConnection took with the reader parked in HandOff
//   close: <error>          only if the close had to leave the reader thread behind
//   reopen-answer: <bytes>  a read after opening the port again
//   window-waiting: yes     with a window owner, the reader waits in SendMessage ...
//   window-handled: <bytes> ... the window saw the chunk while the close waited ...
//   window-close: clean     ... and the close did not have to leave the reader behind
//   messages: <n>           messages the port asked its owner to show
// Exit 0 when all three answers are complete read answers from unit 1 (with a correct CRC,
// or over Modbus TCP with the request's MBAP header) and both closes were clean; exit 1 at once
// when the first answer is not. If the port is lost while listening, prints "lost: yes" and exits 3
// (after a good first answer).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/rtu.h"
#include "support/chunk_pump.h"
#include "serial/comm.h"
#include "serial/comm_win32.h"
#include "serial/ports.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using torvane::CChunkPump;
using torvane::CComm;

// The message this test's own window takes a chunk with.
constexpr UINT kWmChunk = WM_USER + 100;

// Over Modbus TCP the frames carry this header instead of a CRC: transaction id, protocol
// 0, the length of what follows, then the unit.
constexpr uint8_t kMbap[] = {0x00, 0x01, 0x00, 0x00, 0x00};

// A read of one register of unit 1, in the frames the open port carries.
std::vector<uint8_t> ReadRequest(const CComm& comm, uint16_t address) {
    std::vector<uint8_t> frame = {0x01, 0x04, uint8_t(address >> 8), uint8_t(address), 0x00, 0x01};
    if (comm.Kind() == torvane::PortKind::kModbusTcp) {
        frame.insert(frame.begin(), std::begin(kMbap), std::end(kMbap));
        frame.insert(frame.begin() + 5, 6);  // the length: unit and PDU
        return frame;
    }
    const uint16_t crc = torvane::ModbusCrc16(frame.data(), 6);
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(uint8_t(crc));
    return frame;
}

size_t AnswerLength(const CComm& comm) {
    return comm.Kind() == torvane::PortKind::kModbusTcp ? 11 : 7;
}

// Sends a request and gathers chunks until the answer's length or three seconds. With
// `keepLast` the last chunk is not released, so the reader thread stays parked in HandOff.
std::vector<uint8_t> Ask(CComm& comm, CChunkPump& pump, const std::vector<uint8_t>& request,
                         bool keepLast = false) {
    comm.WriteCommBlock(request.data(), static_cast<uint32_t>(request.size()));
    const size_t want = AnswerLength(comm);
    std::vector<uint8_t> got;
    const auto deadline = Clock::now() + 3s;
    while (got.size() < want) {
        const auto n = pump.WaitForChunk(deadline);
        if (!n || *n == 0) break;
        const std::span<const uint8_t> chunk = pump.Chunk();
        got.insert(got.end(), chunk.begin(), chunk.end());
        if (!keepLast || got.size() < want) pump.Release();
    }
    return got;
}

bool IsReadAnswer(const CComm& comm, const std::vector<uint8_t>& a) {
    if (comm.Kind() == torvane::PortKind::kModbusTcp)
        return a.size() == 11 && std::equal(std::begin(kMbap), std::end(kMbap), a.begin()) &&
               a[5] == 5 && a[6] == 0x01 && a[7] == 0x04 && a[8] == 0x02;
    if (a.size() != 7 || a[0] != 0x01 || a[1] != 0x04 || a[2] != 0x02) return false;
    const uint16_t crc = torvane::ModbusCrc16(a.data(), 5);
    return a[5] == uint8_t(crc >> 8) && a[6] == uint8_t(crc);
}

void Print(const char* label, const std::vector<uint8_t>& bytes) {
    std::printf("%s:", label);
    for (uint8_t b : bytes) std::printf(" %02X", b);
    std::printf("\n");
}

double CpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) {
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

// The dialog's way of owning the port: HandOff is a SendMessage to a window of the
// owner's thread, served whenever that thread looks at its messages.
class WindowOwner : public torvane::ICommOwner {
  public:
    WindowOwner() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &WindowOwner::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TorvaneCommTestOwner";
        ::RegisterClassW(&wc);
        m_hwnd = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   wc.hInstance, nullptr);
        ::SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~WindowOwner() override {
        if (m_hwnd) ::DestroyWindow(m_hwnd);
    }
    bool Ok() const { return m_hwnd != nullptr; }
    void HandOff(std::span<const uint8_t> bytes) override {
        ::SendMessageW(m_hwnd, kWmChunk, 0, reinterpret_cast<LPARAM>(&bytes));
    }
    void WriteFailed(torvane::WriteFailure) override {}

    std::vector<uint8_t> handled;  // what the window saw, on the owner's thread

  private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<WindowOwner*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == kWmChunk && self) {
            const auto& bytes = *reinterpret_cast<const std::span<const uint8_t>*>(lParam);
            self->handled.insert(self->handled.end(), bytes.begin(), bytes.end());
            return 0;
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
};

// The line torvane-cli prints for the failure: the device (or gateway), then the reason.
std::string Describe(const torvane::PortError& error) {
    if (torvane::IsGatewayAddress(error.device)) return error.device + ": " + error.reason;
    return "Opening '" + error.device + "': " + error.reason;
}

torvane::PortOpenResult Open(CComm& comm, const std::string& port) {
    if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
        torvane::PortSettings settings;
        settings.port = static_cast<uint8_t>(std::atoi(port.c_str()));
        return comm.OpenComPort(settings);
    }
    return comm.OpenPortByName(port);
}

// "9600,odd,2" as the drive simulator's --line takes it. Anything else is kept as it is
// (a rate it names, and "none" and 1 otherwise), for the port to refuse.
torvane::LineSettings ParseLine(const std::string& text) {
    torvane::LineSettings line;
    line.baud = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (text.find(",even,") != std::string::npos) line.parity = torvane::Parity::kEven;
    if (text.find(",odd,") != std::string::npos) line.parity = torvane::Parity::kOdd;
    const size_t stop = text.rfind(',');
    if (stop != std::string::npos) line.stopBits = static_cast<uint8_t>(std::atoi(&text[stop + 1]));
    return line;
}

// Every field the port sets, from a DCB that held something else in each byte; the fields
// it leaves alone must still hold that.
int CheckDcb() {
    struct Case {
        torvane::LineSettings line;
        DWORD baud;
        BYTE parity;
        BYTE stopBits;
    };
    const Case cases[] = {
        {{9600, torvane::Parity::kEven, 2}, CBR_9600, EVENPARITY, TWOSTOPBITS},
        {{115200, torvane::Parity::kOdd, 1}, CBR_115200, ODDPARITY, ONESTOPBIT},
        {{}, CBR_19200, NOPARITY, ONESTOPBIT},
    };
    int wrong = 0;
    for (const Case& c : cases) {
        const std::string name = torvane::Describe(c.line);
        DCB dcb;
        std::memset(&dcb, 0xA5, sizeof dcb);
        torvane::ConfigureDcb(dcb, c.line);
        const struct {
            const char* field;
            unsigned long got;
            unsigned long want;
        } fields[] = {
            {"BaudRate", dcb.BaudRate, c.baud},
            {"ByteSize", dcb.ByteSize, 8},
            {"Parity", dcb.Parity, c.parity},
            {"StopBits", dcb.StopBits, c.stopBits},
            {"fBinary", dcb.fBinary, TRUE},
            {"fParity", dcb.fParity, TRUE},
            {"fOutxCtsFlow", dcb.fOutxCtsFlow, FALSE},
            {"fOutxDsrFlow", dcb.fOutxDsrFlow, FALSE},
            {"fDtrControl", dcb.fDtrControl, DTR_CONTROL_ENABLE},
            {"fDsrSensitivity", dcb.fDsrSensitivity, FALSE},
            {"fTXContinueOnXoff", dcb.fTXContinueOnXoff, TRUE},
            {"fOutX", dcb.fOutX, FALSE},
            {"fInX", dcb.fInX, FALSE},
            {"fErrorChar", dcb.fErrorChar, FALSE},
            {"fNull", dcb.fNull, FALSE},
            {"fRtsControl", dcb.fRtsControl, RTS_CONTROL_ENABLE},
            {"fAbortOnError", dcb.fAbortOnError, FALSE},
            {"XonChar", static_cast<unsigned char>(dcb.XonChar), 0x11},
            {"XoffChar", static_cast<unsigned char>(dcb.XoffChar), 0x13},
            {"XonLim", dcb.XonLim, 100},
            {"XoffLim", dcb.XoffLim, 100},
            // Not the port's to set: they keep what GetCommState reported.
            {"DCBlength", dcb.DCBlength, 0xA5A5A5A5ul},
            {"ErrorChar", static_cast<unsigned char>(dcb.ErrorChar), 0xA5},
            {"EofChar", static_cast<unsigned char>(dcb.EofChar), 0xA5},
            {"EvtChar", static_cast<unsigned char>(dcb.EvtChar), 0xA5},
        };
        int wrongHere = 0;
        for (const auto& f : fields) {
            if (f.got == f.want) continue;
            ++wrongHere;
            std::printf("dcb %s: %s is %lu, not %lu\n", name.c_str(), f.field, f.got, f.want);
        }
        if (wrongHere == 0) std::printf("dcb %s: ok\n", name.c_str());
        wrong += wrongHere;
    }
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--dcb") == 0) return CheckDcb();
    if (argc == 2 && std::strcmp(argv[1], "--list-ports") == 0) {
        for (const torvane::PortInfo& port : torvane::ListSerialPorts())
            std::printf("port: %s\t%s\n", port.name.c_str(), port.description.c_str());
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
                     "usage: torvane-comm-wintest PORT ADDRESS [LINE]\n"
                     "       torvane-comm-wintest --dcb | --list-ports\n");
        return 2;
    }
    const std::string port = argv[1];
    const auto address = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 16));
    int messages = 0;
    CChunkPump pump([&](std::string_view text) {
        ++messages;
        std::printf("message: %.*s\n", static_cast<int>(text.size()), text.data());
    });
    CComm comm;
    comm.SetNotifyWindow(&pump);
    if (argc == 4) comm.SetLineSettings(ParseLine(argv[3]));

    if (const auto opened = Open(comm, port); !opened) {
        std::printf("open failed: %s\n", Describe(opened.Error()).c_str());
        return 1;
    }
    const std::vector<uint8_t> first = Ask(comm, pump, ReadRequest(comm, address));
    Print("answer", first);
    if (!IsReadAnswer(comm, first)) {
        // No drive to go on with (or one set to another line): the rest would only wait.
        comm.CloseConnection();
        return 1;
    }

    const double cpuBefore = CpuMs();
    const auto idle = pump.WaitForChunk(Clock::now() + 1s);  // the reader just waits
    std::printf("idle-cpu-ms: %.0f\n", CpuMs() - cpuBefore);
    if (idle == std::optional<size_t>(0)) {
        // The drive went away (the simulator's unplug switch): nothing more to try.
        std::printf("lost: %s\n", comm.Lost() ? "yes" : "no");
        comm.CloseConnection();
        return IsReadAnswer(comm, first) ? 3 : 1;
    }

    // Close while the reader thread is parked in HandOff with an answer nobody released:
    // the close must free it rather than wait for this very thread.
    const std::vector<uint8_t> parked = Ask(comm, pump, ReadRequest(comm, address), true);
    Print("parked-answer", parked);
    const auto closeStart = Clock::now();
    comm.CloseConnection();
    std::printf("close-ms: %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closeStart)
                        .count()));
    const bool closedCleanly = !comm.IsConnected();
    if (!closedCleanly) std::printf("close: still connected\n");

    if (const auto opened = Open(comm, port); !opened) {
        std::printf("reopen failed: %s\n", Describe(opened.Error()).c_str());
        return 1;
    }
    const std::vector<uint8_t> second = Ask(comm, pump, ReadRequest(comm, address));
    Print("reopen-answer", second);
    comm.CloseConnection();

    // Close while the reader thread waits in SendMessage for this thread, which is not
    // looking at its messages: the close must serve the message while it waits.
    WindowOwner window;
    comm.SetNotifyWindow(&window);
    bool windowClean = false;
    if (window.Ok() && Open(comm, port)) {
        const std::vector<uint8_t> request = ReadRequest(comm, address);
        comm.WriteCommBlock(request.data(), static_cast<uint32_t>(request.size()));
        const auto deadline = Clock::now() + 3s;
        bool waiting = false;
        while (!(waiting = (HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0) &&
               Clock::now() < deadline)
            ::Sleep(1);
        std::printf("window-waiting: %s\n", waiting ? "yes" : "no");
        comm.CloseConnection();
        Print("window-handled", window.handled);
        windowClean = waiting && !comm.IsConnected() && !window.handled.empty();
        std::printf("window-close: %s\n", !comm.IsConnected() ? "clean" : "still connected");
    }
    comm.SetNotifyWindow(&pump);
    std::printf("messages: %d\n", messages);
    std::fflush(stdout);
    return IsReadAnswer(comm, first) && IsReadAnswer(comm, parked) && IsReadAnswer(comm, second) &&
                   messages == 0 && closedCleanly && windowClean
               ? 0
               : 1;
}
