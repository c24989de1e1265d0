// The interface every kind of port implements behind CComm: a serial port (comm_posix.cpp,
// comm_win32.cpp) and a TCP connection to a gateway (tcp_posix.cpp, tcp_win32.cpp), and
// what they all share: the owner, whether the port is connected or lost, and the hand-over
// of a received chunk. Not for opening by name: CComm picks the class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "serial/comm.h"

namespace torvane {

class IPort {
  public:
    explicit IPort(ICommOwner* owner) : m_owner(owner) {}
    virtual ~IPort() = default;
    IPort(const IPort&) = delete;
    IPort& operator=(const IPort&) = delete;

    virtual PortKind Kind() const = 0;
    // As CComm's: owner's thread (or the handling of a chunk).
    virtual void PurgeInput() = 0;
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    // Ends the reader thread and releases the device; the object may be opened no more.
    // Safe to call more than once, and on a port that never opened.
    virtual void Close() = 0;

    bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }
    bool Lost() const { return m_lost.load(std::memory_order_acquire); }

  protected:
    ICommOwner* Owner() const { return m_owner; }
    // Owner's thread, once the device is ready and before the reader starts.
    void MarkOpen() {
        m_lost.store(false, std::memory_order_release);
        m_connected.store(true, std::memory_order_release);
        if (m_owner) m_owner->PortOpened();
    }
    // Owner's thread, first thing in Close: no new HandOff starts after this. True when
    // the port was open, having told the owner it is closing.
    bool MarkClosing() {
        const bool was = m_connected.exchange(false, std::memory_order_acq_rel);
        if (was && m_owner) m_owner->PortClosing();
        return was;
    }
    // Owner's thread: an open that failed after MarkOpen (the reader would not start).
    void MarkNotOpen() { m_connected.store(false, std::memory_order_release); }
    // Reader thread: hands the bytes over, unless the owner has closed the port meanwhile
    // (whatever was still queued belongs to no pass).
    void Deliver(std::span<const uint8_t> bytes) {
        if (!IsConnected() || bytes.empty()) return;
        if (bytes.size() > kMaxChunkBytes) bytes = bytes.first(kMaxChunkBytes);
        if (m_owner) m_owner->HandOff(bytes);
    }
    // Reader thread, as it ends because the device has gone.
    void ReportLost() {
        if (!IsConnected()) return;
        m_lost.store(true, std::memory_order_release);
        if (m_owner) m_owner->PortLost();
    }

  private:
    ICommOwner* const m_owner;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
};

// The name of port number `number` (1 = COM1): "COMn" on Windows, /dev/ttyS<n-1> elsewhere.
std::string SerialPortName(int number);

// Each opens the device or the connection and starts its reader: the port, or null with
// `error` saying why. One definition per OS. The line settings are already checked.
std::unique_ptr<IPort> OpenSerialPort(const std::string& name, const LineSettings& line,
                                      ICommOwner* owner, PortError& error);
std::unique_ptr<IPort> OpenTcpPort(const GatewayAddress& address, uint32_t connectTimeoutMs,
                                   ICommOwner* owner, PortError& error);

}  // namespace torvane
