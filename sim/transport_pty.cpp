// The pseudo-terminal the simulator plays a drive on, and the line settings the tool has
// set on it. Not for TCP (transport_tcp.cpp) or for what goes over the terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/transport.h"

namespace torvane::sim {
namespace {

struct Speed {
    long baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Whether the terminal keeps the parity-enable flag it is given. Linux's pseudo-terminals
// do not: they clear it (and force 8 data bits) on every change, while the speed, the stop
// bits and the odd-parity flag stay as set.
bool KeepsParityEnable(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return false;
    tio.c_cflag |= PARENB;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0 || ::tcgetattr(fd, &tio) != 0) return false;
    return (tio.c_cflag & PARENB) != 0;
}

}  // namespace

PtyPort OpenPty() {
    PtyPort port;
    port.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (port.master < 0 || ::grantpt(port.master) != 0 || ::unlockpt(port.master) != 0)
        Fail(std::string("no pseudo-terminal: ") + std::strerror(errno));
    port.path = ::ptsname(port.master);
    // Holding the slave side open keeps the terminal alive while the program under test
    // closes and reopens it, and fixes raw mode before that program ever sees it.
    port.slave = ::open(port.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    port.keepsParityEnable = port.slave >= 0 && KeepsParityEnable(port.slave);
    if (port.slave < 0 || ::tcgetattr(port.slave, &tio) != 0)
        Fail("cannot open " + port.path + ": " + std::strerror(errno));
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    ::tcsetattr(port.slave, TCSANOW, &tio);
    ::fcntl(port.master, F_SETFL, ::fcntl(port.master, F_GETFL) | O_NONBLOCK);
    return port;
}

void ClosePty(PtyPort& port) {
    if (port.slave >= 0) ::close(port.slave);
    if (port.master >= 0) ::close(port.master);
    port.slave = port.master = -1;
}

LineSettings SeenOnPort(const PtyPort& port) {
    LineSettings line;
    termios tio{};
    if (::tcgetattr(port.slave, &tio) != 0) return {0, '?', 0};
    const speed_t code = ::cfgetospeed(&tio);
    for (const Speed& s : kSpeeds)
        if (s.code == code) line.baud = s.baud;
    // Where the terminal drops parity-enable, input parity checking (INPCK) stands in for
    // it: a serial master turns it on with parity and off without (ours, Wine's, and the
    // usual libraries all do), and the terminal keeps the input flags as set.
    const bool odd = (tio.c_cflag & PARODD) != 0;
    const bool enabled =
        (tio.c_cflag & PARENB) != 0 || (!port.keepsParityEnable && (tio.c_iflag & INPCK) != 0);
    if (enabled)
        line.parity = odd ? 'o' : 'e';
    else if (port.keepsParityEnable)
        line.parity = 'n';
    else
        line.parity = odd ? 'o' : 'n';
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}

std::string Describe(const LineSettings& line) {
    const char* parity = line.parity == 'e'   ? "even"
                         : line.parity == 'o' ? "odd"
                         : line.parity == '?' ? "none|even"
                                              : "none";
    return (line.baud ? std::to_string(line.baud) : std::string("other")) + "," + parity + "," +
           std::to_string(line.stopBits);
}

}  // namespace torvane::sim
