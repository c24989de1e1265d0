// The serial ports of a Linux machine: USB adapters (ttyUSB, ttyACM), their stable names
// under /dev/serial/by-id, and on-board ports (ttyS) where a UART is really there, each
// described from sysfs. Not for opening them: see comm_posix.cpp.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "serial/ports.h"
#include "serial/ports_posix.h"

namespace torvane {

namespace {

namespace fs = std::filesystem;

constexpr char kGeneric[] = "serial port";

// A device name made of `prefix` and a number, such as ttyUSB0.
bool IsNumbered(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The first line of a sysfs file without its line break; empty when there is none.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Whether `path` is `root` or lies under it.
bool IsWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The names in a folder; none when it is missing or unreadable.
std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

// The port's device folder in sysfs and the folders above it, up to the sysfs root (not
// included); none when the port has no device there.
std::vector<fs::path> DeviceAndAbove(const std::string& name, const fs::path& sysRoot) {
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return {};
    fs::path at = fs::canonical(sysRoot / "class" / "tty" / name / "device", ec);
    if (ec) return {};
    std::vector<fs::path> folders;
    for (; at != root && IsWithin(at, root); at = at.parent_path()) folders.push_back(at);
    return folders;
}

// "FTDI FT232R USB UART": the maker and product the USB device above the port reports
// (the first folder that names them), or empty.
std::string UsbName(const std::vector<fs::path>& folders) {
    for (const fs::path& at : folders) {
        const std::string maker = FirstLine(at / "manufacturer");
        const std::string product = FirstLine(at / "product");
        if (maker.empty() && product.empty()) continue;
        // Some products already begin with their maker's name.
        if (maker.empty() || product.rfind(maker, 0) == 0) return product;
        return product.empty() ? maker : maker + " " + product;
    }
    return {};
}

// The name of the driver that serves the port ("ftdi_sio", "cdc_acm", "serial8250"), or
// empty. Newer kernels put a generic port layer (the serial-base bus) between an on-board
// port and its controller; its "port" and "ctrl" drivers say nothing, so the walk goes on
// up to the controller's driver.
std::string DriverName(const std::vector<fs::path>& folders) {
    for (const fs::path& at : folders) {
        std::error_code ec;
        const fs::path driver = fs::read_symlink(at / "driver", ec);
        if (ec || driver.filename().empty()) continue;
        if (driver.parent_path().parent_path().filename() == "serial-base") continue;
        return driver.filename().string();
    }
    return {};
}

std::string DescribePort(const std::string& name, const fs::path& sysRoot) {
    const std::vector<fs::path> folders = DeviceAndAbove(name, sysRoot);
    std::string text = UsbName(folders);
    if (text.empty()) text = DriverName(folders);
    return text.empty() ? kGeneric : text;
}

// Whether the driver reports a UART behind an on-board port name. Drivers create ttyS0 to
// ttyS3 (and more) whether or not the hardware exists; their type is 0 (no UART) then.
bool HasUart(const std::string& name, const fs::path& sysRoot) {
    const std::string type = FirstLine(sysRoot / "class" / "tty" / name / "type");
    return !type.empty() && type.find_first_not_of('0') != std::string::npos &&
           type.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::vector<PortInfo> ListSerialPortsUnder(const std::string& devRoot, const std::string& sysRoot) {
    std::vector<PortInfo> ports;
    for (const std::string& name : NamesIn(devRoot)) {
        const bool usb = IsNumbered(name, "ttyUSB") || IsNumbered(name, "ttyACM");
        if (!usb && !(IsNumbered(name, "ttyS") && HasUart(name, sysRoot))) continue;
        ports.push_back({(fs::path(devRoot) / name).string(), DescribePort(name, sysRoot)});
    }
    // The names that stay the same whichever socket an adapter is plugged into: links to
    // the ttyUSB or ttyACM name of the moment, which is what they are described as.
    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    for (const std::string& name : NamesIn(byId)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(byId / name, ec);
        if (!ec && target.is_relative()) target = (byId / target).lexically_normal();
        ports.push_back({(byId / name).string(), ec ? std::string(kGeneric) : target.string()});
    }
    SortPortList(ports);
    return ports;
}

std::vector<PortInfo> ListSerialPorts() { return ListSerialPortsUnder("/dev", "/sys"); }

}  // namespace torvane
