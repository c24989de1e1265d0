// The port: opens a COM port (Windows) or a tty (POSIX) with its line settings (19200 8N1
// unless told otherwise), or a TCP connection to an Ethernet gateway, runs the reader thread
// that hands every received chunk to its owner, and writes request frames.
// Not for Modbus: it moves bytes and knows nothing of their meaning. One file per OS
// (comm_win32.cpp, comm_posix.cpp) implements this one interface; no OS header here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The owner of the port: whoever handles received chunks and shows the port's messages.
class ICommOwner {
  public:
    virtual ~ICommOwner() = default;
    // Called on the reader thread after m_rxChunk holds `count` bytes (1 to 4095). Returns
    // only when the chunk has been handled, so m_rxChunk needs no lock. Who handles it is
    // the owner's choice: the dialog sends it to its own thread and waits; the command
    // line's pass loop (cli/pass_loop.h) handles it right here, on the reader thread, under
    // its lock.
    // No new HandOff starts once m_bConnected is false.
    virtual void HandOff(size_t count) = 0;
    // Called on the owner's thread from WriteCommBlock when a frame did not go out.
    virtual void WriteFailed(WriteFailure failure) = 0;

    // Called on the owner's thread by a successful open, before the reader thread starts.
    virtual void PortOpened() {}
    // Called on the owner's thread by CloseConnection once m_bConnected is false and before
    // it waits for the reader thread. That thread may be parked in HandOff, waiting for the
    // very thread that is now closing, so an owner whose HandOff waits for its own thread
    // must let a HandOff in progress (and any later one) return at once from here on.
    // A window owner needs nothing here: on Windows the closing thread keeps serving
    // sent messages while it waits.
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

// Opening and closing belong to the owner's thread, never the reader thread (HandOff and
// PortLost run there, and a close waits for that thread). Writing belongs to whoever
// handles a chunk: the handling of an answer writes the next request, on the owner's
// thread for the dialog and on the reader thread, inside HandOff, for the command line.
class CComm {
  public:
    CComm();
    ~CComm();  // DestroyComm
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // Owner thread, before opening.
    void SetNotifyWindow(ICommOwner* owner);
    // Owner thread, before opening; takes effect at the next open. An open with settings
    // IsSupported refuses fails and says so in LastError.
    void SetLineSettings(const LineSettings& line) { m_line = line; }
    const LineSettings& GetLineSettings() const { return m_line; }

    // Opens port number settings.port ("COMn"; "\\.\COMn" from 10 up on Windows,
    // /dev/ttyS<n-1> elsewhere), configures it and starts the reader thread. 1 or 0.
    int OpenComPort(const PortSettings& settings);
    // Opens a port by name: "COMn" on Windows, a device path elsewhere, or, on both, a
    // gateway's address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT; see ParseGatewayAddress),
    // waiting for the connection no longer than the connect time-out. A connection ignores
    // the line settings and sets TCP_NODELAY: every frame is one small write that must go
    // out at once. 1 or 0.
    int OpenPortByName(const std::string& name);
    // Why the last open failed: the port's name and the OS's reason ("Opening 'COM9': ...",
    // or for a gateway "tcp://10.0.0.7: Connection refused").
    const std::string& LastError() const { return m_strLastError; }
    // What the open port carries (after a close, what the last one carried): the owner
    // frames its requests by it. Set before the reader thread starts, so HandOff may read it.
    PortKind Kind() const { return m_kind; }
    // Owner thread, before opening: how long an open waits for a gateway to accept the
    // connection (kConnectTimeoutMs unless set).
    void SetConnectTimeout(uint32_t milliseconds) { m_connectTimeoutMs = milliseconds; }

    // Sets the open port to the line settings: 1, or 0 when the OS refuses them.
    int SetupConnection();
    uint32_t ReadCommBlock(uint8_t* buffer, uint32_t max);
    // Throws away what has been received and not yet read (the driver's input queue, or
    // what the connection has brought), without waiting for more. Called before each
    // request, so an answer that came too late for its own request, or noise, is not taken
    // for the next one's.
    void PurgeInput();
    // Sends a frame; reports a failure through the owner's WriteFailed; always 1.
    int WriteCommBlock(const uint8_t* bytes, uint32_t length);
    // Drops DTR and RTS (a serial port), lets the reader thread end, then closes the port
    // or the connection. Always 1.
    int CloseConnection();
    void DestroyComm();

    // Safe from any thread.
    bool IsConnected() const { return m_bConnected.load(std::memory_order_acquire) != 0; }
    // True once the reader thread has found the device gone, until the next open.
    bool Lost() const { return m_bLost.load(std::memory_order_acquire); }

    // The chunk being delivered. Written by the reader thread only while no chunk is being
    // handled; read only by the handling of that chunk, inside HandOff.
    uint8_t m_rxChunk[kMaxChunkBytes + 1] = {};

  private:
    struct Impl;  // OS handles, events and the reader thread
    friend struct Impl;
    void DeliverChunk(const uint8_t* bytes, uint32_t count);
    int OpenNamed(const std::string& name);
    int OpenGateway(const std::string& text);

    std::unique_ptr<Impl> m_impl;
    std::atomic<int32_t> m_bConnected{0};  // written by the owner thread, read by the reader
    std::atomic<bool> m_bLost{false};      // set by the reader thread, cleared by open
    ICommOwner* m_hNotifyWnd = nullptr;    // set before open, read by the reader thread
    std::string m_strLastError;            // owner thread
    LineSettings m_line;                   // owner thread
    PortKind m_kind = PortKind::kSerial;   // owner thread; set by a successful open
    uint32_t m_connectTimeoutMs = kConnectTimeoutMs;  // owner thread
};

}  // namespace torvane
