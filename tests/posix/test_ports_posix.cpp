// The Linux port list over a fake /dev and /sys laid out in a temporary folder, as the
// kernel lays them out for USB adapters, on-board ports and their stable names.
// Not for opening the ports: see test_comm_posix.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/ports.h"
#include "serial/ports_posix.h"

namespace torvane {

// How a failed comparison shows a port.
void PrintTo(const PortInfo& port, std::ostream* os) {
    *os << port.name << " (" << port.description << ")";
}

namespace testing {
namespace {

namespace fs = std::filesystem;

class FakeTree {
  public:
    FakeTree() {
        std::string pattern = fs::path(::testing::TempDir()) / "torvane-ports-XXXXXX";
        if (::mkdtemp(pattern.data())) root = pattern;
    }
    ~FakeTree() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
    // A file holding `text` and a line break (how sysfs shows a value), folders made.
    void File(const fs::path& path, const std::string& text = "") {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text << (text.empty() ? "" : "\n");
    }
    void Folder(const fs::path& path) { fs::create_directories(root / path); }
    void Link(const fs::path& path, const fs::path& target) {
        fs::create_directories((root / path).parent_path());
        fs::create_symlink(target, root / path);
    }
    std::string Dev(const std::string& name) const { return (root / "dev" / name).string(); }

    fs::path root;
};

TEST(ListSerialPorts, FindsAdaptersAndRealUartsWithTheirDescriptions) {
    FakeTree t;
    ASSERT_FALSE(t.root.empty());
    for (const char* name : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10", "tty0",
                             "ttyUSB", "ttySTM0", "console"})
        t.File(fs::path("dev") / name);

    // A USB adapter: the port device sits under the interface, under the USB device that
    // names its maker and product.
    const fs::path usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    t.File(usb / "manufacturer", "FTDI");
    t.File(usb / "product", "FT232R USB UART");
    t.Folder(usb / "1-2:1.0/ttyUSB0");
    t.Link(usb / "1-2:1.0/ttyUSB0/driver", "../../../../../../../bus/usb-serial/drivers/ftdi_sio");
    t.Link("sys/class/tty/ttyUSB0/device",
           "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0");
    t.Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0", "../../ttyUSB0");

    // A USB device that names its product only, the tty on its interface.
    const fs::path acm = "sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
    t.File(acm / "product", "RS-485 Link");
    t.Folder(acm / "1-3:1.0");
    t.Link("sys/class/tty/ttyACM0/device",
           "../../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0");

    // An on-board port as newer kernels show it: two generic layers over the controller.
    const fs::path pnp = "sys/devices/pnp0/00:00";
    t.Link(pnp / "driver", "../../../bus/pnp/drivers/serial");
    t.Link(pnp / "00:00:0/driver", "../../../../bus/serial-base/drivers/ctrl");
    t.Folder(pnp / "00:00:0/00:00:0.0");
    t.Link(pnp / "00:00:0/00:00:0.0/driver", "../../../../../bus/serial-base/drivers/port");
    t.Link("sys/class/tty/ttyS0/device", "../../../devices/pnp0/00:00/00:00:0/00:00:0.0");
    t.File("sys/class/tty/ttyS0/type", "4");
    // Names the driver made with no UART behind them (type 0), or says nothing about.
    t.File("sys/class/tty/ttyS1/type", "0");
    t.File("sys/class/tty/ttyS2/type", "4");  // a UART, but no device to describe it by
    t.File("sys/class/tty/ttyS10/type", "4");

    const std::vector<PortInfo> want = {
        {t.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0"), t.Dev("ttyUSB0")},
        {t.Dev("ttyACM0"), "RS-485 Link"},
        {t.Dev("ttyS0"), "serial"},
        {t.Dev("ttyS2"), "serial port"},
        {t.Dev("ttyS10"), "serial port"},
        {t.Dev("ttyUSB0"), "FTDI FT232R USB UART"},
    };
    EXPECT_EQ(ListSerialPortsUnder((t.root / "dev").string(), (t.root / "sys").string()), want);
}

TEST(ListSerialPorts, NothingWhereTheFoldersAreMissing) {
    FakeTree t;
    ASSERT_FALSE(t.root.empty());
    EXPECT_TRUE(ListSerialPortsUnder((t.root / "dev").string(), (t.root / "sys").string()).empty());
    // Without sysfs, adapters are still found; on-board names, unconfirmed, are not.
    t.File("dev/ttyUSB3");
    t.File("dev/ttyS0");
    EXPECT_EQ(ListSerialPortsUnder((t.root / "dev").string(), (t.root / "sys").string()),
              (std::vector<PortInfo>{{t.Dev("ttyUSB3"), "serial port"}}));
}

TEST(PortNameLess, NumbersByValue) {
    const std::vector<std::string> ordered = {
        "/dev/serial/by-id/usb-x",
        "/dev/ttyACM0",
        "/dev/ttyS2",
        "/dev/ttyS10",
        "/dev/ttyUSB0",
        "COM",
        "COM01",
        "COM1",
        "COM2",
        "COM9",
        "COM10",
        "COM10a",
        "COM255",
    };
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j)
            EXPECT_EQ(PortNameLess(ordered[i], ordered[j]), i < j)
                << ordered[i] << " < " << ordered[j];
}

}  // namespace
}  // namespace testing
}  // namespace torvane
