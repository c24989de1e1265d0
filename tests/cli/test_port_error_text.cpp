// The line torvane-cli prints for a port that would not open, built from the port's typed
// error: the device, then the reason; for a user refused a serial device, the way out.
#include <gtest/gtest.h>

#include "cli/session.h"

using namespace torvane;

TEST(CliPortErrorText, NamesTheDeviceAndTheReason) {
    struct Case {
        PortError error;
        const char* text;
    };
    const Case cases[] = {
        {{"/dev/ttyUSB9", PortErrorKind::kNotFound, "No such file or directory"},
         "Opening '/dev/ttyUSB9': No such file or directory"},
        {{"/dev/ttyUSB0", PortErrorKind::kInUse, "the port is in use by another program"},
         "Opening '/dev/ttyUSB0': the port is in use by another program"},
        {{"/dev/ttyUSB0", PortErrorKind::kAccessDenied, "Permission denied"},
         "Opening '/dev/ttyUSB0': Permission denied (the user must be in the 'dialout' group "
         "to use serial ports)"},
        {{"COM9", PortErrorKind::kSettingsNotSupported, "unsupported line settings 1234 8N1"},
         "Opening 'COM9': unsupported line settings 1234 8N1"},
        {{"tcp://10.0.0.7", PortErrorKind::kRefused, "Connection refused"},
         "tcp://10.0.0.7: Connection refused"},
        {{"rtu+tcp://gw", PortErrorKind::kBadAddress,
          "the port is missing: rtu+tcp:// needs HOST:PORT"},
         "rtu+tcp://gw: the port is missing: rtu+tcp:// needs HOST:PORT"},
    };
    for (const Case& c : cases) EXPECT_EQ(PortErrorText(c.error), c.text) << c.error.device;
}
