// The port: opens a COM port (Windows) or a tty (POSIX) with its line settings (19200 8N1
// unless told otherwise), or a TCP connection to an Ethernet gateway, runs the reader thread
// that hands every received chunk to its owner, and writes request frames.
// Not for Modbus: it moves bytes and knows nothing of their meaning. Each kind of port is
// its own class behind one interface (serial/port.h), one file per kind and OS
// (comm_posix.cpp, comm_win32.cpp, tcp_posix.cpp, tcp_win32.cpp); no OS header here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>

namespace torvane {

// The largest chunk handed over at once: one byte less than the 4096-byte buffer, so a
// full 4096-byte input queue comes as 4095 bytes and then the rest.
constexpr uint32_t kMaxChunkBytes = 4095;

enum class Parity { kNone, kEven, kOdd };

// The line rates the ports set, the only ones drives on RS-485 use: the one list that the
// line check, the command line's --baud and the dialog's choices all follow.
inline constexpr uint32_t kStandardBaudRates[] = {1200,  2400,  4800,  9600,
                                                  19200, 38400, 57600, 115200};

// How the line is set: always 8 data bits; the rest as the drive is set.
struct LineSettings {
    uint32_t baud = 19200;  // one of kStandardBaudRates
    Parity parity = Parity::kNone;
    uint8_t stopBits = 1;  // 1 or 2

    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// True for kStandardBaudRates, parity any, stop bits 1 or 2.
bool IsSupported(const LineSettings&);
// "19200 8N1", "9600 8E2": what a summary line prints.
std::string Describe(const LineSettings&);

// What an open port carries, and so how the owner frames its requests.
enum class PortKind {
    kSerial,      // a COM port or a tty: RTU frames with their CRC
    kModbusTcp,   // tcp://HOST[:PORT], a Modbus TCP gateway: MBAP header, no CRC
    kRtuOverTcp,  // rtu+tcp://HOST:PORT: RTU frames with their CRC, carried over TCP
};

// The port a gateway listens on when tcp:// names none.
constexpr uint16_t kModbusTcpPort = 502;
// How long an open waits for a gateway to take the connection unless told otherwise: a
// wrong address must not hold the program up for the minutes TCP would keep trying.
constexpr uint32_t kConnectTimeoutMs = 5000;

// A gateway's address, as typed: "tcp://192.168.0.10", "rtu+tcp://gw-3:4001",
// "tcp://[fe80::1]:1502".
struct GatewayAddress {
    PortKind kind = PortKind::kModbusTcp;
    std::string host;  // a name, or an IPv4 or IPv6 address (without its brackets)
    uint16_t port = kModbusTcpPort;

    friend bool operator==(const GatewayAddress&, const GatewayAddress&) = default;
};

// True when `text` is meant as a gateway (it starts with tcp:// or rtu+tcp://, in any case),
// well formed or not: such a name is never opened as a serial port.
bool IsGatewayAddress(std::string_view text);
// The address in `text`, or nullopt when it is not a well-formed gateway address; then
// `why`, when given, says what is wrong in words a technician can act on ("the port is
// missing: rtu+tcp:// needs HOST:PORT"). Checks the form only: whether the host exists is
// for the open to find out.
std::optional<GatewayAddress> ParseGatewayAddress(std::string_view text,
                                                  std::string* why = nullptr);

// Why a write did not go out. The owner decides what to tell the user.
enum class WriteFailure {
    kPortGone,      // the port refused the write at once (never opened, closed, unplugged,
                    // or the connection is gone)
    kWriteAborted,  // an overlapped write was under way and then failed with line errors
};

// What kind of trouble kept a port from opening: the owner picks its words by it.
enum class PortErrorKind {
    kNotFound,              // no such device, or no such host
    kInUse,                 // another program holds the port
    kAccessDenied,          // the user may not open the device
    kRefused,               // the gateway refused the connection
    kUnreachable,           // no route to the gateway's network or host
    kTimedOut,              // the gateway did not take the connection in time
    kBadAddress,            // the gateway's address is not well formed
    kSettingsNotSupported,  // the line settings are refused (by us or by the device)
    kNotASerialPort,        // the device is there but is no terminal
    kOther,                 // anything else the OS reported
};

// Why an open failed. `device` is the port as the owner named it ("COM3", "/dev/ttyUSB0",
// "tcp://10.0.0.7"); `reason` says what went wrong, in the OS's own words where the OS
// said it ("No such file or directory", "Connection refused"), else in ours ("the port is
// in use by another program", "unsupported line settings 19200 8N3"). UTF-8.
struct PortError {
    std::string device;
    PortErrorKind kind = PortErrorKind::kOther;
    std::string reason;

    friend bool operator==(const PortError&, const PortError&) = default;
};

// What an open gives back: success, or the error.
class [[nodiscard]] PortOpenResult {
  public:
    PortOpenResult() = default;
    PortOpenResult(PortError error) : m_error(std::move(error)) {}  // NOLINT: a failure
    explicit operator bool() const { return !m_error; }
    // Only for a failed open.
    const PortError& Error() const { return *m_error; }

  private:
    std::optional<PortError> m_error;
};

// The owner of the port: whoever handles received chunks and shows the port's messages.
class ICommOwner {
  public:
    virtual ~ICommOwner() = default;
    // Called on the reader thread with the bytes just received (1 to kMaxChunkBytes). The
    // bytes live in the reader's own buffer until HandOff returns, and the reader reads on
    // only then, so HandOff must be done with them when it returns. Who handles them is the
    // owner's choice: the dialog sends them to its own thread and waits; the command line's
    // pass loop (cli/pass_loop.h) handles them right here, on the reader thread, under its
    // lock.
    // No new HandOff starts once the port is no longer connected.
    virtual void HandOff(std::span<const uint8_t> bytes) = 0;
    // Called on the owner's thread from WriteCommBlock when a frame did not go out.
    virtual void WriteFailed(WriteFailure failure) = 0;

    // Called on the owner's thread by a successful open, before the reader thread starts.
    virtual void PortOpened() {}
    // Called on the owner's thread by CloseConnection once the port no longer counts as
    // connected and before it waits for the reader thread. That thread may be parked in
    // HandOff, waiting for the very thread that is now closing, so an owner whose HandOff
    // waits for its own thread must let a HandOff in progress (and any later one) return at
    // once from here on. A window owner needs nothing here: on Windows the closing thread
    // keeps serving sent messages while it waits.
    virtual void PortClosing() {}
    // Called once on the reader thread when the device has gone away (unplugged adapter,
    // closed pseudo-terminal, a connection the gateway closed or reset), after every byte that
    // could still be read was handed off. The reader thread then ends; the port stays connected
    // (IsConnected, Lost) until the owner calls CloseConnection.
    virtual void PortLost() {}
};

// The record the dialog builds for OpenComPort.
struct PortSettings {
    uint8_t port = 0;  // 1 = COM1
};

class IPort;

// What an owner holds: the settings for the next open and the port that is open (a serial
// port or a connection to a gateway, each its own class; see serial/port.h).
// Opening and closing belong to the owner's thread, never the reader thread (HandOff and
// PortLost run there, and a close waits for that thread). Writing belongs to whoever
// handles a chunk: the handling of an answer writes the next request, on the owner's
// thread for the dialog and on the reader thread, inside HandOff, for the command line.
class CComm {
  public:
    CComm();
    ~CComm();  // closes
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // Owner thread, before opening.
    void SetNotifyWindow(ICommOwner* owner) { m_owner = owner; }
    // Owner thread, before opening; takes effect at the next open. An open with settings
    // IsSupported refuses fails with kSettingsNotSupported.
    void SetLineSettings(const LineSettings& line) { m_line = line; }
    const LineSettings& GetLineSettings() const { return m_line; }
    // Owner thread, before opening: how long an open waits for a gateway to accept the
    // connection (kConnectTimeoutMs unless set).
    void SetConnectTimeout(uint32_t milliseconds) { m_connectTimeoutMs = milliseconds; }

    // Opens port number settings.port ("COMn"; "\\.\COMn" from 10 up on Windows,
    // /dev/ttyS<n-1> elsewhere), configures it and starts the reader thread.
    PortOpenResult OpenComPort(const PortSettings& settings);
    // Opens a port by name: "COMn" on Windows, a device path elsewhere, or, on both, a
    // gateway's address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT; see ParseGatewayAddress),
    // waiting for the connection no longer than the connect time-out. A connection ignores
    // the line settings and sets TCP_NODELAY: every frame is one small write that must go
    // out at once. An open port is closed first.
    PortOpenResult OpenPortByName(const std::string& name);
    // What the open port carries (after a close, what the last one carried): the owner
    // frames its requests by it. Owner's thread: set by a successful open as it returns.
    PortKind Kind() const { return m_kind; }

    // Throws away what has been received and not yet handed over (the driver's input
    // queue, or what the connection has brought), without waiting for more. Called before
    // each request, so an answer that came too late for its own request, or noise, is not
    // taken for the next one's.
    void PurgeInput();
    // Sends a frame; reports a failure through the owner's WriteFailed.
    void WriteCommBlock(const uint8_t* bytes, uint32_t length);
    // Drops DTR and RTS (a serial port), lets the reader thread end, then closes the port
    // or the connection.
    void CloseConnection();

    // Safe from any thread while the owner's thread is not opening.
    bool IsConnected() const;
    // True once the reader thread has found the device gone, until the next open.
    bool Lost() const;

  private:
    std::unique_ptr<IPort> m_port;                    // the last port opened; owner thread
    ICommOwner* m_owner = nullptr;                    // owner thread, before open
    LineSettings m_line;                              // owner thread
    PortKind m_kind = PortKind::kSerial;              // owner thread; set by a successful open
    uint32_t m_connectTimeoutMs = kConnectTimeoutMs;  // owner thread
};

}  // namespace torvane
