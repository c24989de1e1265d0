// The serial port on POSIX systems: a tty device (an RS-485 adapter, or a pseudo-terminal
// in tests) set to the line settings, with a reader thread asleep in poll() until bytes or
// a stop request arrive. Not for Modbus; the Windows port lives in comm_win32.cpp.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "serial/comm.h"
#include "serial/comm_posix.h"

namespace torvane {

namespace {

// How long a write may wait for room in the driver's output buffer before it counts
// as done, the same as the Windows port's write time-out.
constexpr int kWriteTimeoutMs = 1000;

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};

// The termios codes of the rates IsSupported accepts.
struct Rate {
    uint32_t baud;
    speed_t code;
};
constexpr Rate kRates[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                           {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

// B0 for a rate not in the table.
speed_t SpeedCode(uint32_t baud) {
    for (const Rate& rate : kRates)
        if (rate.baud == baud) return rate.code;
    return B0;
}

// A USB-serial adapter holds received bytes until its latency timer runs out (16 ms by
// default on the common ones) unless its buffer fills, and a 7-byte Modbus answer never
// fills it: every request could wait up to that long, about 10 s over a pass. Low latency
// makes the driver hand bytes over at once. Pseudo-terminals and many drivers refuse the
// request; the port works without it, only slower, so a refusal does not fail the open.
void AskForLowLatency(int fd) {
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(TIOCSSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
    if (ss.flags & ASYNC_LOW_LATENCY) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &ss);
#else
    (void)fd;
#endif
}

void ModemLines(int fd, unsigned long request) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    // A pseudo-terminal has no modem lines and says so with ENOTTY or EINVAL; a real
    // adapter that refuses is no reason to give up the port either.
    (void)::ioctl(fd, request, &bits);
}

}  // namespace

struct CComm::Impl {
    // All owned by the owner's thread; the reader thread only uses fd and wakeRead while
    // the owner's thread is either idle or waiting in join().
    UniqueFd fd;
    UniqueFd wakeRead;   // the reader's poll() watches this end...
    UniqueFd wakeWrite;  // ...and CloseConnection writes one byte here to end it
    std::thread reader;

    static void ReaderLoop(CComm* comm);
};

// The text of a failed open, naming the device and the OS's reason. Without the group
// that owns serial devices an ordinary user gets EACCES, which says nothing of the fix.
std::string OpenErrorText(const std::string& path, int error) {
    std::string text = "Opening '" + path + "': " + std::strerror(error);
    if (error == EACCES || error == EPERM)
        text += " (the user must be in the 'dialout' group to use serial ports)";
    return text;
}

CComm::CComm() : m_impl(std::make_unique<Impl>()) {}

CComm::~CComm() { DestroyComm(); }

void CComm::SetNotifyWindow(ICommOwner* owner) { m_hNotifyWnd = owner; }

int CComm::OpenComPort(const PortSettings& settings) {
    // /dev/ttyS0 is the first on-board port, which Windows calls COM1.
    const int number = settings.port;
    return OpenNamed("/dev/ttyS" + std::to_string(number - 1));
}

int CComm::OpenPortByName(const std::string& name) { return OpenNamed(name); }

int CComm::OpenNamed(const std::string& name) {
    if (m_impl->fd) CloseConnection();
    if (!IsSupported(m_line)) {
        m_strLastError = "Opening '" + name + "': unsupported line settings " + Describe(m_line);
        return 0;
    }

    UniqueFd fd(::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        m_strLastError = OpenErrorText(name, errno);
        return 0;
    }
    if (!::isatty(fd.Get())) {
        m_strLastError = OpenErrorText(name, ENOTTY);
        return 0;
    }
    // Another program on the same port would steal half of every answer. TIOCEXCL keeps
    // out later opens by ordinary users; the lock also catches programs that honour it.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_strLastError = "Opening '" + name + "': the port is in use by another program";
        return 0;
    }
    (void)::ioctl(fd.Get(), TIOCEXCL);
    AskForLowLatency(fd.Get());

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_strLastError = OpenErrorText(name, errno);
        return 0;
    }
    m_impl->wakeRead.Reset(pipeEnds[0]);
    m_impl->wakeWrite.Reset(pipeEnds[1]);
    m_impl->fd = std::move(fd);

    if (SetupConnection() != 1) {
        m_strLastError = OpenErrorText(name, errno);
        m_bConnected.store(0, std::memory_order_release);
        (void)::ioctl(m_impl->fd.Get(), TIOCNXCL);
        m_impl->fd.Reset();
        return 0;
    }
    // Bytes that arrived before we were listening belong to nobody's request.
    (void)::tcflush(m_impl->fd.Get(), TCIOFLUSH);
    ModemLines(m_impl->fd.Get(), TIOCMBIS);

    m_strLastError.clear();
    m_bLost.store(false, std::memory_order_release);
    m_bConnected.store(1, std::memory_order_release);
    if (m_hNotifyWnd) m_hNotifyWnd->PortOpened();
    m_impl->reader = std::thread(&Impl::ReaderLoop, this);
    return 1;
}

int CComm::SetupConnection() {
    const int fd = m_impl->fd.Get();
    const speed_t speed = SpeedCode(m_line.baud);
    if (!IsSupported(m_line) || speed == B0) {
        errno = EINVAL;
        return 0;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return 0;
    ::cfmakeraw(&tio);  // 8 data bits, no parity, no echo, no character translation
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CRTSCTS);
    if (m_line.parity != Parity::kNone) tio.c_cflag |= PARENB;
    if (m_line.parity == Parity::kOdd) tio.c_cflag |= PARODD;
    if (m_line.stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // Reads return at once with what is queued; poll() does the waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return 0;
    if (::tcsetattr(fd, TCSANOW, &tio) == 0) return 1;
    // A pseudo-terminal has no parity bit and drops parity-enable from every change. When
    // it already holds everything else asked for, nothing changes, and the C library
    // reports EINVAL (none of the requested changes were made): a second open with parity.
    // The line is then as set as that terminal can be, as after the first open.
    if (errno != EINVAL) return 0;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return 0;
    const bool asAsked =
        (now.c_cflag & ~PARENB) == (tio.c_cflag & ~PARENB) && now.c_iflag == tio.c_iflag &&
        now.c_oflag == tio.c_oflag && now.c_lflag == tio.c_lflag && ::cfgetispeed(&now) == speed &&
        ::cfgetospeed(&now) == speed && now.c_cc[VMIN] == 0 && now.c_cc[VTIME] == 0;
    if (!asAsked) errno = EINVAL;
    return asAsked ? 1 : 0;
}

uint32_t CComm::ReadCommBlock(uint8_t* buffer, uint32_t max) {
    if (!m_impl->fd || max == 0) return 0;
    const ssize_t n = ::read(m_impl->fd.Get(), buffer, max);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

void CComm::Impl::ReaderLoop(CComm* comm) {
    Impl& self = *comm->m_impl;
    uint8_t buffer[kMaxChunkBytes];
    bool lost = false;
    while (comm->IsConnected() && !lost) {
        pollfd fds[2] = {{self.fd.Get(), POLLIN, 0}, {self.wakeRead.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            lost = true;
            break;
        }
        if (fds[1].revents != 0 || !comm->IsConnected()) break;

        const short events = fds[0].revents;
        if (events & POLLIN) {
            // Everything queued goes out now, in chunks the owner's buffer can hold, each
            // handled before the next is read.
            size_t total = 0;
            for (;;) {
                const ssize_t n = ::read(self.fd.Get(), buffer, sizeof buffer);
                if (n > 0) {
                    total += static_cast<size_t>(n);
                    comm->DeliverChunk(buffer, static_cast<uint32_t>(n));
                    if (!comm->IsConnected()) break;
                    continue;
                }
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno != EAGAIN) lost = true;  // EIO: the other side hung up
                break;
            }
            // A device that has gone away stays "readable": when the far end of a
            // pseudo-terminal closes, poll() returns at once every time and read() gives
            // 0 or EIO (the loss test in tests/posix sees exactly this). Waiting again
            // would spin, so nothing read after a wake-up means the device is gone.
            if (total == 0) lost = true;
        } else if (events & (POLLHUP | POLLERR | POLLNVAL)) {
            lost = true;
        }
    }
    if (lost && comm->IsConnected()) {
        comm->m_bLost.store(true, std::memory_order_release);
        if (comm->m_hNotifyWnd) comm->m_hNotifyWnd->PortLost();
    }
}

void CComm::PurgeInput() {
    if (m_impl->fd) (void)::tcflush(m_impl->fd.Get(), TCIFLUSH);
}

int CComm::WriteCommBlock(const uint8_t* bytes, uint32_t length) {
    const int fd = m_impl->fd.Get();
    bool failed = fd < 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    uint32_t done = 0;
    while (!failed && done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A write that runs out of time counts as done, as the write time-out makes it
        // on Windows: the answer that does not come tells the rest.
        if (left.count() <= 0) break;
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) failed = true;
        if (ready > 0 && (out.revents & (POLLERR | POLLHUP | POLLNVAL))) failed = true;
    }
    if (failed && m_hNotifyWnd) m_hNotifyWnd->WriteFailed(WriteFailure::kPortGone);
    return 1;
}

int CComm::CloseConnection() {
    m_bConnected.store(0, std::memory_order_release);
    if (!m_impl->fd) return 1;
    if (m_hNotifyWnd) m_hNotifyWnd->PortClosing();
    if (m_impl->reader.joinable()) {
        const uint8_t stop = 1;
        (void)!::write(m_impl->wakeWrite.Get(), &stop, 1);
        m_impl->reader.join();
    }
    ModemLines(m_impl->fd.Get(), TIOCMBIC);
    (void)::tcflush(m_impl->fd.Get(), TCIOFLUSH);
    // The exclusive flag belongs to the terminal, not to our descriptor: where someone
    // else keeps it open (the drive simulator does), it would outlive us and lock us out.
    (void)::ioctl(m_impl->fd.Get(), TIOCNXCL);
    m_impl->fd.Reset();
    m_impl->wakeRead.Reset();
    m_impl->wakeWrite.Reset();
    return 1;
}

void CComm::DestroyComm() {
    if (m_impl && m_impl->fd) CloseConnection();
}

}  // namespace torvane
