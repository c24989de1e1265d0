// The serial ports this machine has, for a list the user picks from: each port's name (what
// CComm::OpenPortByName takes) and a description that tells one adapter from another.
// One file per OS (ports_posix.cpp, ports_win32.cpp); no OS header here.
// Not for opening or checking a port: a listed port may still be busy or refuse us.
#pragma once

#include <string>
#include <vector>

namespace torvane {

struct PortInfo {
    std::string name;         // "/dev/ttyUSB0", "COM3"
    std::string description;  // "FTDI FT232R USB UART", "USB Serial Port (COM3)"; may be empty

    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

// The ports present now, in PortNameLess order, each name once. Empty when there are none
// or the OS will not say.
std::vector<PortInfo> ListSerialPorts();

// The order of the list: by name, with a run of digits compared by its value, so COM2 comes
// before COM10 and ttyS2 before ttyS10.
bool PortNameLess(const std::string& a, const std::string& b);

// Puts a list found by any means in PortNameLess order with each name once; of a name found
// twice the first finding stays (the one the finder put first, with the better description).
void SortPortList(std::vector<PortInfo>& ports);

}  // namespace torvane
