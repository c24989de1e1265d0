// torvane-cli against torvane-drivesim, end to end, for what it tells a technician on stderr:
// a Data field refused before anything is sent, a file of the other model, units that fail
// before their pass, a scan's progress in a log, a port that will not open; in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_child.h"

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;

class CliPasses : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "torvane-passes-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    fs::path Put(const fs::path& name, const std::string& bytes) {
        fs::create_directories((m_dir / name).parent_path());
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return m_dir / name;
    }

    fs::path m_dir;
};

std::string Line(const char* address, const char* data) {
    return std::string("ID:01,Addr:") + address + ",Data:" + data + ",x\r\n";
}

// A Data field of no form, or negative where the model takes none, is refused before the
// first request, naming the line and the register, and the file and the drive are untouched.
// In a units' table the message keeps to its row.
TEST_F(CliPasses, ARefusedDataFieldNamesItsLineAndRegister) {
    const struct {
        std::string file;
        const char* lang;
        std::string message;
    } cases[] = {
        {Line("1100", "0001") + Line("1101", "0002") + Line("1102", "01a0"), "ko",
         "num 에러!!\n파일의 3번째 줄(ADDR:1102)의 값을 확인하세요!!\n"},
        {Line("1100", "0001") + Line("1101", "0002") + Line("1102", "01a0"), "en",
         "Line 3: the Data field of register 1102 is not a valid number!\n"},
        {Line("D100", "0001") + Line("D101", "-0001"), "ko",
         "음수 에러!!\n파일의 2번째 줄(ADDR:D101)의 값을 확인하세요!!\n"},
    };
    SimulatedDrive drive(m_dir, {"--journal", (m_dir / "journal").string()});
    ASSERT_TRUE(drive.Ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const fs::path file = Put("drive.csv", c.file);
        const ChildRun run =
            RunCli(m_dir, {"write", "--lang", c.lang, "--port", drive.Port(), file.string()});
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.err,
                  c.message + "19200 8N1 unit 1: 0 requests, 0 answers, 0 retries, 0 damaged\n");
        EXPECT_EQ(Slurp(file), c.file);
    }
    Put("units/unit-001.csv", cases[0].file);
    const ChildRun units = RunCli(
        m_dir, {"write", "--units", "1", "--port", drive.Port(), (m_dir / "units").string()});
    EXPECT_EQ(units.exit, 1);
    EXPECT_EQ(units.out,
              "unit\tmodel\trequests\tanswers\tretries\tdamaged\texit\toutcome\n"
              "1\tQX8\t0\t0\t0\t0\t1\tfailed: num 에러!! 파일의 3번째 줄(ADDR:1102)의 값을 "
              "확인하세요!!\n");
    EXPECT_EQ(Slurp(m_dir / "journal"), "");
}

// A file of the large model read from a drive of the small one: the drive refuses the first
// request (exception 02), and the command line asks the drive's model and says they differ.
// A first register the drive lacks in a file of the drive's own model gets no hint.
TEST_F(CliPasses, AFileOfTheOtherModelGetsAHint) {
    const std::string large = Line("10FF", "0000") + Line("1100", "0000");
    const std::string summary = "19200 8N1 unit 1: 1 request, 1 answer, 0 retries, 0 damaged\n";
    {
        SimulatedDrive small(m_dir / "small", {"--model", "small"});
        ASSERT_TRUE(small.Ready());
        const fs::path file = Put("large.csv", large);
        const ChildRun ko = RunCli(m_dir, {"read", "--port", small.Port(), file.string()});
        EXPECT_EQ(ko.exit, 1);
        EXPECT_EQ(ko.err,
                  "Func 에러!!\nADDR:10FF: exception 02 (illegal data address)\n"
                  "파일은 QX8 모델의 파일인데 드라이브는 QX1입니다. 드라이브에 맞는 파일을 "
                  "여세요!!\n" +
                      summary);
        const ChildRun en =
            RunCli(m_dir, {"compare", "--lang", "en", "--port", small.Port(), file.string()});
        EXPECT_EQ(en.exit, 1);
        EXPECT_EQ(en.err,
                  "The drive refused the request for register 10FF!\n"
                  "ADDR:10FF: exception 02 (illegal data address)\n"
                  "The file is for a QX8 drive, but this drive is a QX1. Open a file of the "
                  "drive's model!\n" +
                      summary);
        EXPECT_EQ(Slurp(file), large);
    }
    SimulatedDrive same(m_dir / "large", {"--model", "large"});
    ASSERT_TRUE(same.Ready());
    const fs::path file = Put("lacking.csv", Line("1000", "0000") + Line("1100", "0000"));
    const ChildRun run = RunCli(m_dir, {"read", "--port", same.Port(), file.string()});
    EXPECT_EQ(run.exit, 1);
    EXPECT_EQ(run.err, "Func 에러!!\nADDR:1000: exception 02 (illegal data address)\n" + summary);
}

// With --units, a unit that fails before any pass of its own (no answer to the scan that
// starts its first read, a file that will not open) has its line on stderr as well as its
// row in the table.
TEST_F(CliPasses, EveryFailedUnitHasAStderrLine) {
    SimulatedDrive drive(m_dir / "sim", {"--units", "1"});
    ASSERT_TRUE(drive.Ready());
    Put("units/unit-001.csv", Line("1100", "0001") + Line("1101", "0002"));
    Put("units/unit-003.csv", "");
    const ChildRun run = RunCli(m_dir, {"read", "--units", "1-3", "--timeout", "100", "--port",
                                        drive.Port(), (m_dir / "units").string()});
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err,
              "unit 1: 전송이 완료 되었습니다.\n"
              "19200 8N1 unit 1: 2 requests, 2 answers, 0 retries, 0 damaged\n"
              "unit 2: no answer\n"
              "unit 3: empty file\n");
    EXPECT_NE(run.out.find("\n2\t-\t0\t0\t0\t0\t1\tno answer\n"), std::string::npos) << run.out;
}

// A scan whose stderr is a log, not a terminal: a line for each unit found, then the count.
// The found units on stdout are as they always were.
TEST_F(CliPasses, AScanLogsEachUnitFoundAndACount) {
    SimulatedDrive drive(m_dir, {"--units", "1:large,3:small"});
    ASSERT_TRUE(drive.Ready());
    const struct {
        const char* lang;
        const char* err;
    } cases[] = {
        {"ko",
         "국번 1 응답 (4개 중 1번째)\n국번 3 응답 (4개 중 3번째)\n국번 4개 중 2개가 "
         "응답했습니다.\n"},
        {"en",
         "unit 1 answers (1 of 4 asked)\nunit 3 answers (3 of 4 asked)\n4 units asked, 2 found\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        const ChildRun run = RunCli(m_dir, {"scan", "--lang", c.lang, "--units", "1-4", "--timeout",
                                            "100", "--port", drive.Port()});
        EXPECT_EQ(run.exit, 0);
        EXPECT_EQ(run.out, "unit 1: QX8\nunit 3: QX1\n");
        EXPECT_EQ(run.err, c.err);
    }
}

// A port that will not open is said in the program's language, the OS's reason after it.
TEST_F(CliPasses, APortThatWillNotOpenIsSaidInTheLanguage) {
    const fs::path file = Put("drive.csv", Line("1100", "0001"));
    const struct {
        const char* lang;
        std::string err;
    } cases[] = {
        {"ko", "torvane-cli: /dev/torvane-none 포트를 열 수 없습니다: No such file or directory\n"},
        {"en", "torvane-cli: Cannot open the port /dev/torvane-none: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ChildRun run =
            RunCli(m_dir, {"read", "--lang", c.lang, "--port", "/dev/torvane-none", file.string()});
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err, c.err);
    }
}

// A plain pass's command line is read without building the full parser; written with
// --port=PORT it goes through the full parser. Both must come to the same end: the same
// usage error, or the same port that will not open.
TEST_F(CliPasses, APlainCommandLineMeansWhatTheFullParserMakesOfIt) {
    const std::string file = Put("drive.csv", Line("1100", "0001")).string();
    const std::vector<std::vector<std::string>> cases = {
        {"read", file},
        {"--lang", "en", "write", "--verify", "--unit", "3", "--retries", "5", file},
        {"compare", "--lang=en", "--timeout", "600000", "--gap", "1000", "--block", "125", file},
        {"read", "--unit", "0", file},     // no broadcast on a serial line
        {"write", "--unit", "0", file},    // nor a write to unit 0
        {"read", "--unit", "256", file},   // out of range
        {"read", "--timeout", "0", file},  // out of range
        {"read", "--timeout", "010", file},
        {"read", "--retries", "6", file},
        {"read", "--block", "0", file},
        {"read", "--gap", "+5", file},
        {"read", "--verify", file},  // write only
        {"read", file, file},        // one FILE
        {"read", "--unit", "2", "--unit", "3", file},
        {"read", "--lang", "en", "--lang", "ko", file},
        {"--langx", "read", file},
        {"read", "--port", "/dev/torvane-other", file},
        {"read"},
        {"read", "--unit"},
    };
    // The port right after the command.
    const auto withPort = [](std::vector<std::string> args, std::vector<std::string> port) {
        const auto command = std::find_if(args.begin(), args.end(), [](const std::string& a) {
            return a == "read" || a == "write" || a == "compare";
        });
        args.insert(command + 1, port.begin(), port.end());
        return args;
    };
    for (const std::vector<std::string>& args : cases) {
        const std::vector<std::string> plain = withPort(args, {"--port", "/dev/torvane-none"});
        const std::vector<std::string> full = withPort(args, {"--port=/dev/torvane-none"});
        const ChildRun a = RunCli(m_dir, plain);
        const ChildRun b = RunCli(m_dir, full);
        EXPECT_EQ(a.exit, b.exit) << ::testing::PrintToString(args);
        EXPECT_EQ(a.err, b.err) << ::testing::PrintToString(args);
        EXPECT_NE(a.exit, 0) << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace torvane::testing
