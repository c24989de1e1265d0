// The line torvane-cli prints for a port that would not open, built from the port's typed
// error: in the program's language the device and what to do, then the OS's own reason; for
// a port in use and a user refused a serial device, the way out.
#include <gtest/gtest.h>

#include "cli/session.h"

using namespace torvane;

TEST(CliPortErrorText, NamesTheDeviceAndTheReasonInEitherLanguage) {
    struct Case {
        PortError error;
        const char* ko;
        const char* en;
    };
    const Case cases[] = {
        {{"/dev/ttyUSB9", PortErrorKind::kNotFound, "No such file or directory"},
         "/dev/ttyUSB9 포트를 열 수 없습니다: No such file or directory",
         "Cannot open the port /dev/ttyUSB9: No such file or directory"},
        {{"/dev/ttyUSB0", PortErrorKind::kInUse, "the port is in use by another program"},
         "/dev/ttyUSB0 포트를 다른 프로그램이 쓰고 있습니다. 그 프로그램을 닫으세요!!",
         "The port /dev/ttyUSB0 is in use by another program. Close that program!"},
        {{"/dev/ttyUSB0", PortErrorKind::kAccessDenied, "Permission denied"},
         "/dev/ttyUSB0 포트를 열 수 없습니다: Permission denied (시리얼 포트를 쓰려면 사용자가 "
         "'dialout' 그룹에 있어야 합니다)",
         "Cannot open the port /dev/ttyUSB0: Permission denied (the user must be in the "
         "'dialout' group to use serial ports)"},
        {{"COM9", PortErrorKind::kSettingsNotSupported, "unsupported line settings 1234 8N1"},
         "COM9 포트를 열 수 없습니다: unsupported line settings 1234 8N1",
         "Cannot open the port COM9: unsupported line settings 1234 8N1"},
        {{"tcp://10.0.0.7", PortErrorKind::kRefused, "Connection refused"},
         "tcp://10.0.0.7 게이트웨이에 연결할 수 없습니다: Connection refused",
         "Cannot connect to the gateway tcp://10.0.0.7: Connection refused"},
        {{"rtu+tcp://gw", PortErrorKind::kBadAddress,
          "the port is missing: rtu+tcp:// needs HOST:PORT"},
         "rtu+tcp://gw 게이트웨이에 연결할 수 없습니다: the port is missing: rtu+tcp:// needs "
         "HOST:PORT",
         "Cannot connect to the gateway rtu+tcp://gw: the port is missing: rtu+tcp:// needs "
         "HOST:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.device);
        EXPECT_EQ(PortErrorText(c.error, words::Korean()), c.ko);
        EXPECT_EQ(PortErrorText(c.error, words::English()), c.en);
    }
}
