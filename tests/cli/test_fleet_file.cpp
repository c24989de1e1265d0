// The fleet file: buses with their link settings and units, golden files per model, and a
// problem named with its line for anything else.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/fleet_file.h"

using namespace torvane;

TEST(FleetFile, ReadsBusesWithTheirSettingsAndGoldenFiles) {
    // The second argument is the folder golden paths are joined to; CRLF and LF lines may be
    // mixed, and lines starting with # or ; are skipped.
    const auto parsed = ParseFleet(
        "# plant A\r\n"
        "[bus line1]\r\n"
        "port = /dev/ttyUSB0\r\n"
        "units = 1-3,7\r\n"
        "\r\n"
        "[bus gw.east]\n"
        "port=tcp://10.0.0.7:502\n"
        "units=5\n"
        "baud = 9600\n"
        "parity = even\n"
        "stop-bits = 2\n"
        "timeout = 300\n"
        "retries = 2\n"
        "gap = 5\n"
        "block = 16\n"
        "echo = yes\n"
        "; golden files live beside the fleet file\n"
        "[golden QX8]\n"
        "file = golden/qx8.csv\n",
        "plant");
    ASSERT_TRUE(std::holds_alternative<Fleet>(parsed));
    const Fleet& fleet = std::get<Fleet>(parsed);
    ASSERT_EQ(fleet.buses.size(), 2u);
    const FleetBus& a = fleet.buses[0];
    EXPECT_EQ(a.name, "line1");
    EXPECT_EQ(a.port, "/dev/ttyUSB0");
    // A units list expands each range inclusively, so 1-3,7 gives 1, 2, 3 and 7.
    EXPECT_EQ(a.units, (std::vector<uint8_t>{1, 2, 3, 7}));
    EXPECT_EQ(a.line.baud, 19200u);  // the command line's defaults
    EXPECT_EQ(a.line.parity, Parity::kNone);
    // Keys a bus leaves out take defaults: a 1000 ms timeout and a block of 1.
    EXPECT_EQ(a.timeoutMs, 1000u);
    EXPECT_EQ(a.block, 1);
    const FleetBus& b = fleet.buses[1];
    EXPECT_EQ(b.port, "tcp://10.0.0.7:502");
    EXPECT_EQ(b.line.baud, 9600u);
    EXPECT_EQ(b.line.parity, Parity::kEven);
    EXPECT_EQ(b.line.stopBits, 2);
    EXPECT_EQ(b.timeoutMs, 300u);
    EXPECT_EQ(b.retries, 2);
    EXPECT_EQ(b.gapMs, 5u);
    EXPECT_EQ(b.block, 16);
    EXPECT_TRUE(b.echo);
    // Joined to the fleet file's folder, with the separator of the OS.
    ASSERT_TRUE(fleet.GoldenOf(DriveModel::kLarge));
    // Compared as filesystem paths rather than strings, so either separator matches.
    EXPECT_EQ(std::filesystem::path(*fleet.GoldenOf(DriveModel::kLarge)),
              std::filesystem::path("plant/golden/qx8.csv"));
    // A model with no golden section gives no file.
    EXPECT_EQ(fleet.GoldenOf(DriveModel::kSmall), std::nullopt);
}

TEST(FleetFile, NamesTheLineAndTheProblem) {
    using words::Text;
    const std::string bus = "[bus a]\nport = /dev/ttyS0\nunits = 1\n";
    struct Case {
        std::string text;
        // The 1-based line of the problem, or 0 when it belongs to no line, as when the file has
        // no bus.
        int line;
        // Values are checked, not only parsed: 9601 is no accepted baud, a unit range may not
        // start at 0, 6 retries are too many, echo takes a word such as yes and not 1, and a key
        // needs a value.
        Text problem;
    } cases[] = {
        {"port = x\n" + bus, 1, Text::kFleetOutside},
        {bus + "bauds = 9600\n", 4, Text::kFleetUnknownKey},
        {bus + "baud = 9601\n", 4, Text::kFleetBadValue},
        {bus + "units = 0-3\n", 4, Text::kFleetBadValue},
        {bus + "retries = 6\n", 4, Text::kFleetBadValue},
        {bus + "echo = 1\n", 4, Text::kFleetBadValue},
        {bus + "port\n", 4, Text::kFleetBadValue},
        {bus + "[bus a]\n", 4, Text::kFleetDuplicate},
        {bus + "[bus ../x]\n", 4, Text::kFleetBadSection},  // a bus is a folder name
        {bus + "[bus history]\n", 4, Text::kFleetBadSection},
        {bus + "[golden QX9]\n", 4, Text::kFleetBadSection},
        {bus + "[golden QX1]\npath = x.csv\n", 5, Text::kFleetUnknownKey},
        {bus + "[bus b]\nunits = 1\n", 4, Text::kFleetNoPort},
        {bus + "[bus b]\nport = COM3\n", 4, Text::kFleetNoUnits},
        {"# nothing\n", 0, Text::kFleetNoBus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseFleet(c.text, ".");
        ASSERT_TRUE(std::holds_alternative<FleetProblem>(parsed));
        const FleetProblem& p = std::get<FleetProblem>(parsed);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.text, c.problem);
    }
    // SayFleetProblem puts the file name and line before the language's wording, which ends with
    // the offending key.
    const auto p = std::get<FleetProblem>(ParseFleet(bus + "bauds = 9600\n", "."));
    EXPECT_EQ(SayFleetProblem(p, "plant.txt", words::English()),
              "plant.txt line 4: unknown setting bauds");
    EXPECT_EQ(SayFleetProblem(p, "plant.txt", words::Korean()),
              "plant.txt 4번째 줄: 알 수 없는 설정 bauds");
}
