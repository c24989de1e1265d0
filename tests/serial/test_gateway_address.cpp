// Reading a typed gateway address: the forms a technician may type, and for each malformed
// one the reason the open and the settings dialog show. Not for connecting: tests/posix and
// tests/win do that.
#include <gtest/gtest.h>

#include <string>

#include "serial/comm.h"

namespace torvane {
namespace {

TEST(GatewayAddress, ReadsKindHostAndPort) {
    struct Case {
        const char* text;
        GatewayAddress address;
    };
    const Case cases[] = {
        {"tcp://192.168.0.10", {PortKind::kModbusTcp, "192.168.0.10", 502}},
        {"tcp://192.168.0.10:1502", {PortKind::kModbusTcp, "192.168.0.10", 1502}},
        {"TCP://Gateway-3.plant.local:502", {PortKind::kModbusTcp, "Gateway-3.plant.local", 502}},
        {"tcp://PUMP_ROOM", {PortKind::kModbusTcp, "PUMP_ROOM", 502}},
        {"rtu+tcp://10.0.0.7:4001", {PortKind::kRtuOverTcp, "10.0.0.7", 4001}},
        {"Rtu+Tcp://localhost:1", {PortKind::kRtuOverTcp, "localhost", 1}},
        {"tcp://[::1]:1502", {PortKind::kModbusTcp, "::1", 1502}},
        {"tcp://[fe80::1]", {PortKind::kModbusTcp, "fe80::1", 502}},
        {"rtu+tcp://[2001:db8:0:0:0:0:0:7]:65535",
         {PortKind::kRtuOverTcp, "2001:db8:0:0:0:0:0:7", 65535}},
        {"tcp://[::ffff:192.168.0.10]", {PortKind::kModbusTcp, "::ffff:192.168.0.10", 502}},
        {"tcp://[1::]:0502", {PortKind::kModbusTcp, "1::", 502}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(IsGatewayAddress(c.text));
        std::string why;
        const std::optional<GatewayAddress> got = ParseGatewayAddress(c.text, &why);
        ASSERT_TRUE(got.has_value()) << why;
        EXPECT_EQ(*got, c.address);
    }
}

TEST(GatewayAddress, SaysWhatIsWrongWithAMalformedOne) {
    struct Case {
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"tcp://", "the host is missing"},
        {"tcp://:502", "the host is missing"},
        {"rtu+tcp://10.0.0.7", "the port is missing: rtu+tcp:// needs HOST:PORT"},
        {"tcp://10.0.0.7:", "the port is missing after ':'"},
        {"tcp://10.0.0.7:0", "the port must be a number from 1 to 65535, not '0'"},
        {"tcp://10.0.0.7:65536", "the port must be a number from 1 to 65535, not '65536'"},
        {"tcp://10.0.0.7:502/", "the port must be a number from 1 to 65535, not '502/'"},
        {"tcp://10.0.0.7:-1", "the port must be a number from 1 to 65535, not '-1'"},
        {"tcp://10.0.0.7:1e3", "the port must be a number from 1 to 65535, not '1e3'"},
        {"tcp://10.0.0.7/unit1", "'/unit1' after the host is not a port"},
        {"tcp://10.0.0.256", "'10.0.0.256' is not a host name or IP address"},
        {"tcp://10.0.7", "'10.0.7' is not a host name or IP address"},
        {"tcp://10.0.0.0.7", "'10.0.0.0.7' is not a host name or IP address"},
        {"tcp://1502", "'1502' is not a host name or IP address"},
        {"tcp://gate way", "'gate way' is not a host name or IP address"},
        {"tcp://gw..plant", "'gw..plant' is not a host name or IP address"},
        {"tcp://user@gw", "'user@gw' is not a host name or IP address"},
        {"tcp:// 10.0.0.7", "' 10.0.0.7' is not a host name or IP address"},
        {"tcp://::1", "an IPv6 address goes in brackets, as in tcp://[::1]:502"},
        {"tcp://fe80::1:502", "an IPv6 address goes in brackets, as in tcp://[::1]:502"},
        {"tcp://[::1", "the ']' that ends the IPv6 address is missing"},
        {"tcp://[]", "'' is not an IPv6 address"},
        {"tcp://[10.0.0.7]", "'10.0.0.7' is not an IPv6 address"},
        {"tcp://[1:::2]", "'1:::2' is not an IPv6 address"},
        {"tcp://[1::2::3]", "'1::2::3' is not an IPv6 address"},
        {"tcp://[1:2:3:4:5:6:7]", "'1:2:3:4:5:6:7' is not an IPv6 address"},
        {"tcp://[1:2:3:4:5:6:7::8]", "'1:2:3:4:5:6:7::8' is not an IPv6 address"},
        {"tcp://[12345::1]", "'12345::1' is not an IPv6 address"},
        {"tcp://[fe80::1%eth0]", "'fe80::1%eth0' is not an IPv6 address"},
        {"tcp://[::1]x", "'x' after the host is not a port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(IsGatewayAddress(c.text));
        std::string why;
        EXPECT_EQ(ParseGatewayAddress(c.text, &why), std::nullopt);
        EXPECT_EQ(why, c.why);
    }
}

// Port names are not gateways: they go to the serial port as they are.
TEST(GatewayAddress, SerialPortNamesAreNotGateways) {
    for (const char* text : {"COM3", "/dev/ttyUSB0", "tcp:/10.0.0.7", "udp://10.0.0.7", "", "tcp",
                             "rtu://10.0.0.7:4001", "/dev/tcp://x"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsGatewayAddress(text));
        std::string why;
        EXPECT_EQ(ParseGatewayAddress(text, &why), std::nullopt);
        EXPECT_EQ(why, "a gateway address starts with tcp:// or rtu+tcp://");
    }
}

}  // namespace
}  // namespace torvane
