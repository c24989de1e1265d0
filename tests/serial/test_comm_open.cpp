// What an open refuses before it touches a device or the network, on every OS: a gateway
// address that is not well formed, and line settings no port can make. Both give the
// typed error, naming the port as the owner wrote it; the port stays closed.
#include <gtest/gtest.h>

#include "serial/comm.h"

using namespace torvane;

TEST(CommOpen, RefusesBadAddressesAndSettingsBeforeTouchingAnything) {
    struct Case {
        LineSettings line;
        PortError error;
    };
    const Case cases[] = {
        {{}, {"tcp://", PortErrorKind::kBadAddress, "the host is missing"}},
        {{},
         {"rtu+tcp://gw", PortErrorKind::kBadAddress,
          "the port is missing: rtu+tcp:// needs HOST:PORT"}},
        {{1234, Parity::kNone, 1},
         {"COM3", PortErrorKind::kSettingsNotSupported, "unsupported line settings 1234 8N1"}},
        {{9600, Parity::kOdd, 3},
         {"/dev/ttyUSB0", PortErrorKind::kSettingsNotSupported,
          "unsupported line settings 9600 8O3"}},
    };
    for (const Case& c : cases) {
        CComm comm;
        comm.SetLineSettings(c.line);
        const PortOpenResult opened = comm.OpenPortByName(c.error.device);
        ASSERT_FALSE(opened) << c.error.device;
        EXPECT_EQ(opened.Error(), c.error);
        EXPECT_FALSE(comm.IsConnected());
    }
}
