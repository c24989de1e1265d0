// torvane-cli's commands over many units and files, end to end against the drive simulator:
// diff's exit statuses, read --history (with and without a git repository) and log, and the
// fleet: every bus at once over pseudo-terminals and TCP, a bus that fails beside the others,
// drift against the golden file, and Ctrl+C leaving every file whole.
#include <algorithm>
#include <regex>

#include "fleet_support.h"

namespace torvane::testing {
namespace {

// Every unit of the simulators starts from these values (the rest of its registers from the
// simulator's own): the golden file below differs from them at one register.
const char kValues[] = "ID:01,Addr:1100,Data:0100,a\r\nID:01,Addr:1101,Data:0005,b\r\n";
const char kGolden[] = "ID:01,Addr:1100,Data:0100,a\r\nID:01,Addr:1101,Data:0006,b\r\n";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class CliFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_scratch.path.empty());
        std::ofstream(Dir() / "values.csv", std::ios::binary) << kValues;
    }
    const fs::path& Dir() const { return m_scratch.path; }
    std::unique_ptr<SimRun> Sim(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"--values", (Dir() / "values.csv").string()});
        auto sim = std::make_unique<SimRun>(Dir(), name, std::move(args));
        EXPECT_FALSE(sim->address.empty()) << name << " printed no address";
        return sim;
    }
    CliResult Cli(std::vector<std::string> args) {
        return RunCli(Dir(), std::move(args), {"TORVANE_LANG=en"});
    }
    size_t Files(const fs::path& folder) const {
        std::error_code ec;
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder, ec), {}));
    }

    Scratch m_scratch;
};

TEST_F(CliFiles, DiffSaysSameDifferentOrUnreadableByItsExit) {
    std::ofstream(Dir() / "a.csv", std::ios::binary) << kValues;
    std::ofstream(Dir() / "b.csv", std::ios::binary) << kGolden;
    const std::string a = (Dir() / "a.csv").string(), b = (Dir() / "b.csv").string();
    EXPECT_EQ(Cli({"diff", a, a}).exit, 0);
    const CliResult differ = Cli({"diff", a, b});
    EXPECT_EQ(differ.exit, 3);
    EXPECT_EQ(differ.out.substr(0, differ.out.find('\n')),
              "ADDR:1101\tDRV02토크 지령,ex)1100이면 10ff로 설정\t0005\t0006");
    EXPECT_EQ(Cli({"diff", a, (Dir() / "missing.csv").string()}).exit, 2);
    std::ofstream(Dir() / "c.csv", std::ios::binary) << std::string("ID:01\0\0", 7);
    EXPECT_EQ(Cli({"diff", "--json", (Dir() / "c.csv").string(), a}).exit, 2);
}

// A version per read that changed something, the same with a git repository in the folder
// (a commit each) and without; log lists them.
TEST_F(CliFiles, HistoryKeepsChangedReadsAndLogListsThem) {
    const auto sim = Sim("sim", {"--units", "1-2"});
    for (const bool git : {false, true}) {
        SCOPED_TRACE(git ? "with git" : "without git");
        const fs::path units = Dir() / (git ? "git" : "plain");
        fs::create_directories(units);
        const auto runGit = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"/usr/bin/env", "git", "-C", units.string()});
            Child child(args, Dir() / "git.out", Dir() / "git.err");
            EXPECT_TRUE(child.Wait(30s));
            return child.Out();
        };
        if (git) {
            runGit({"init", "-q"});
            runGit({"config", "user.email", "test@example.invalid"});
            runGit({"config", "user.name", "test"});
        }
        const std::vector<std::string> read = {"read",   "--units",    "1-2",
                                               "--port", sim->address, "--block",
                                               "16",     "--history",  units.string()};
        ASSERT_EQ(Cli(read).exit, 0);
        ASSERT_EQ(Cli(read).exit, 0);  // the same values: no new version
        const fs::path changed = Dir() / "changed.csv";
        std::ofstream(changed, std::ios::binary)
            << (git ? "ID:01,Addr:1100,Data:0998\r\n" : "ID:01,Addr:1100,Data:0999\r\n");
        ASSERT_EQ(Cli({"write", "--unit", "2", "--port", sim->address, changed.string()}).exit, 0);
        ASSERT_EQ(Cli(read).exit, 0);

        EXPECT_EQ(Files(units / "history" / "unit-001"), 1u);
        EXPECT_EQ(Files(units / "history" / "unit-002"), 2u);
        const CliResult log = Cli({"log", (units / "unit-002.csv").string()});
        EXPECT_EQ(log.exit, 0);
        EXPECT_TRUE(std::regex_match(log.out, std::regex("version\tregisters\tchanged\n"
                                                         "\\d{8}-\\d{6}\t597\t-\n"
                                                         "\\d{8}-\\d{6}(-2)?\t597\t1\n")))
            << log.out;
        if (git) {
            EXPECT_EQ(runGit({"rev-list", "--count", "HEAD"}), "3\n");
            EXPECT_EQ(runGit({"log", "-1", "--format=%s"}), "unit-002: 1 register changed\n");
            EXPECT_EQ(runGit({"status", "--porcelain"}), "");  // everything committed
        }
    }
    // A single read keeps its versions in the folder --history names.
    const fs::path file = Dir() / "one.csv";
    std::ofstream(file, std::ios::binary) << kValues;
    ASSERT_EQ(Cli({"read", "--port", sim->address, "--history", (Dir() / "single").string(),
                   file.string()})
                  .exit,
              0);
    EXPECT_EQ(Files(Dir() / "single" / "history" / "unit-001"), 1u);
    EXPECT_EQ(Cli({"log", (Dir() / "single" / "unit-001.csv").string()}).exit, 0);
    EXPECT_EQ(Cli({"log", (Dir() / "nothing" / "unit-001.csv").string()}).exit, 1);
}

class Fleet : public CliFiles {
  protected:
    // Buses "a" (a terminal, units 1 and 2), "b" (Modbus TCP, units 3 and a small-model 4),
    // and, when asked, "dead" (a port that does not exist).
    std::string FleetFile(bool dead) {
        std::ofstream(Dir() / "golden.csv", std::ios::binary) << kGolden;
        std::string text = "[bus a]\nport = " + m_a->address + "\nunits = 1-2\nblock = 16\n" +
                           "[bus b]\nport = " + m_b->address + "\nunits = 3,4\nretries = 1\n";
        if (dead) text += "[bus dead]\nport = /dev/torvane-no-such-port\nunits = 9\n";
        text += "[golden QX8]\nfile = golden.csv\n";
        const fs::path path = Dir() / (dead ? "fleet-dead.txt" : "fleet.txt");
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    void StartSims(std::vector<std::string> extra = {}, bool journals = false) {
        std::vector<std::string> a = {"--units", "1-2"}, b = {"--units", "3,4:small", "--tcp", "0"};
        a.insert(a.end(), extra.begin(), extra.end());
        b.insert(b.end(), extra.begin(), extra.end());
        if (journals) {
            a.insert(a.end(), {"--journal", (Dir() / "a.journal").string()});
            b.insert(b.end(), {"--journal", (Dir() / "b.journal").string()});
        }
        m_a = Sim("a", a);
        m_b = Sim("b", b);
    }
    std::unique_ptr<SimRun> m_a, m_b;
};

TEST_F(Fleet, RunsEveryBusBesideAFailedOneAndReportsDriftFromTheGoldenFile) {
    StartSims();
    const std::string plant = (Dir() / "plant").string();
    const CliResult read = Cli({"fleet", "read", FleetFile(true), plant});
    EXPECT_EQ(read.exit, 2) << read.err;  // the port that does not open is the worst
    for (const char* file :
         {"a/unit-001.csv", "a/unit-002.csv", "b/unit-003.csv", "b/unit-004.csv"})
        EXPECT_TRUE(fs::exists(Dir() / "plant" / file)) << file;
    EXPECT_FALSE(fs::exists(Dir() / "plant" / "dead" / "unit-009.csv"));
    EXPECT_NE(read.out.find("a\t1\tQX8\t"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find("b\t4\tQX1\t"), std::string::npos) << read.out;
    EXPECT_NE(read.out.find(
                  "dead\t9\t-\t0\t0\t0\t0\t2\tCannot open the port /dev/torvane-no-such-port: "),
              std::string::npos)
        << read.out;

    // The files match the drives; three large-model units drift at one register, the small
    // one has no golden file.
    const CliResult compare = Cli({"fleet", "compare", "--json", FleetFile(false), plant});
    EXPECT_EQ(compare.exit, 3) << compare.err;
    EXPECT_EQ(Count(compare.out, "\"differences\": []}"), 4u) << compare.out;
    EXPECT_EQ(Count(compare.out, "\"drift\": {\"golden\": "), 3u) << compare.out;
    EXPECT_EQ(Count(compare.out, "\"count\": 1, \"diff\""), 3u) << compare.out;
    EXPECT_EQ(Count(compare.out, "\"drift\": null"), 1u) << compare.out;
    EXPECT_NE(compare.out.find("{\"addr\": \"1101\", \"label\": \"DRV02"), std::string::npos);

    // A write of the golden value to every unit's file ends the drift.
    for (const char* file : {"a/unit-001.csv", "a/unit-002.csv", "b/unit-003.csv"}) {
        const fs::path path = Dir() / "plant" / file;
        std::string text = ReadWhole(path);
        const size_t at = text.find("Addr:1101,Data:0005");
        ASSERT_NE(at, std::string::npos) << file;
        text.replace(at, 19, "Addr:1101,Data:0006");
        std::ofstream(path, std::ios::binary) << text;
    }
    EXPECT_EQ(Cli({"fleet", "write", FleetFile(false), plant}).exit, 0);
    const CliResult after = Cli({"fleet", "compare", FleetFile(false), plant});
    EXPECT_EQ(after.exit, 0) << after.out;
}

// On a terminal, one line redrawn with each bus's units done.
TEST_F(Fleet, DrawsEachBusProgressOnATerminal) {
    StartSims();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    std::string seen;
    {
        Child cli({std::string(TORVANE_BIN_DIR) + "/torvane-cli", "fleet", "read", FleetFile(false),
                   (Dir() / "plant").string()},
                  Dir() / "cli.out", terminal, {"TORVANE_LANG=en"});
        // Drain the terminal while the fleet runs, so that it never blocks on a full one.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            ended = cli.Wait(0s);
            pollfd in{master, POLLIN, 0};
            while (::poll(&in, 1, ended ? 200 : 20) > 0) {
                char buffer[512];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n <= 0) break;
                seen.append(buffer, static_cast<size_t>(n));
            }
        }
        ASSERT_TRUE(ended) << "torvane-cli did not end within 60 s";
        EXPECT_EQ(cli.Exit(), 0) << seen;
    }
    ::close(master);
    EXPECT_NE(seen.find("\ra 2/2  b 2/2  "), std::string::npos) << seen;
}

// Ctrl+C in the middle of every bus's read: the command ends soon, says which units it
// stopped, and every unit file is the old one or a whole new one, with no temporary file left.
TEST_F(Fleet, CtrlCEndsEveryBusWithEachFileOldOrNewAndWhole) {
    StartSims({"--latency", "4"}, true);
    // The old files: every register of the model at 0000, as a first file is.
    const auto dump = [&](const fs::path& to, const char* model) {
        Child child({std::string(TORVANE_BIN_DIR) + "/torvane-drivesim", "--model", model, "--dump",
                     to.string(), "--dump-only"},
                    Dir() / "dump.out", Dir() / "dump.err");
        ASSERT_TRUE(child.Wait(10s));
    };
    const std::vector<std::pair<std::string, const char*>> files = {{"a/unit-001.csv", "large"},
                                                                    {"a/unit-002.csv", "large"},
                                                                    {"b/unit-003.csv", "large"},
                                                                    {"b/unit-004.csv", "small"}};
    std::vector<std::string> old;
    for (const auto& [file, model] : files) {
        fs::create_directories((Dir() / "plant" / file).parent_path());
        dump(Dir() / "plant" / file, model);
        old.push_back(ReadWhole(Dir() / "plant" / file));
        ASSERT_GT(Count(old.back(), "\n"), 50u);
    }

    Child cli({std::string(TORVANE_BIN_DIR) + "/torvane-cli", "fleet", "read", FleetFile(false),
               (Dir() / "plant").string()},
              Dir() / "cli.out", Dir() / "cli.err", {"TORVANE_LANG=en"});
    // Both buses well into their first unit's pass.
    for (const char* journal : {"a.journal", "b.journal"}) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Count(ReadWhole(Dir() / journal), "\n") < 20 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(Count(ReadWhole(Dir() / journal), "\n"), 20u) << journal;
    }
    ASSERT_EQ(::kill(cli.Pid(), SIGINT), 0);
    ASSERT_TRUE(cli.Wait(20s)) << "torvane-cli did not end after SIGINT";
    EXPECT_EQ(cli.Exit(), 1) << cli.Err();
    const std::string out = cli.Out();
    EXPECT_GE(Count(out, "\tstopped"), 2u) << out;  // at least each bus's first unit

    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].first);
        const std::string now = ReadWhole(Dir() / "plant" / files[k].first);
        // A new file has a line for every line of the old one.
        if (now != old[k]) {
            EXPECT_EQ(Count(now, "\n"), Count(old[k], "\n"));
        }
    }
    for (const char* bus : {"a", "b"})
        for (const fs::directory_entry& e : fs::directory_iterator(Dir() / "plant" / bus))
            EXPECT_TRUE(
                std::regex_match(e.path().filename().string(), std::regex("unit-\\d{3}\\.csv")))
                << e.path();
}

// The report, opened in a real browser: what the page shows once parsed, labels converted
// from code page 949 and escaped, and nothing fetched.
TEST_F(CliFiles, ReportShowsEveryUnitInAHeadlessBrowser) {
    const fs::path browser = "/usr/bin/chromium";
    if (!fs::exists(browser)) GTEST_SKIP() << "no chromium (scripts/setup.sh installs it)";
    const fs::path line = Dir() / "plant" / "line1";
    fs::create_directories(line / "history" / "unit-001");
    // A label of the file's own, with markup in it and Hangul in code page 949.
    const auto file = [](const char* a, const char* b, const char* own) {
        return std::string("ID:01,Addr:1100,Data:0100\r\nID:01,Addr:1101,Data:") + a +
               "\r\nID:01,Addr:BEEF,Data:" + b + ",<script>x()</script> & \xC7\xD1\xB1\xDB" + own +
               "\r\n";
    };
    std::ofstream(line / "history" / "unit-001" / "20261214-100000.csv", std::ios::binary)
        << file("0005", "0001", "");
    std::ofstream(line / "history" / "unit-001" / "20261215-100000.csv", std::ios::binary)
        << file("0007", "0002", "");
    std::ofstream(line / "unit-001.csv", std::ios::binary) << file("0007", "0002", "");
    std::ofstream(line / "unit-002.csv", std::ios::binary) << file("0006", "0002", "");
    std::ofstream(Dir() / "golden.csv", std::ios::binary)
        << "ID:01,Addr:1100,Data:0100\r\nID:01,Addr:1101,Data:0006\r\n";
    std::ofstream(Dir() / "fleet.txt") << "[bus line1]\nport = COM3\nunits = 1-2\n"
                                          "[golden QX8]\nfile = golden.csv\n";
    const fs::path html = Dir() / "report.html";
    const CliResult report =
        RunCli(Dir(), {"report", (Dir() / "plant").string(), "-o", html.string(), "--fleet",
                       (Dir() / "fleet.txt").string()});
    ASSERT_EQ(report.exit, 0) << report.err;

    Child chromium({browser.string(), "--headless", "--no-sandbox", "--disable-gpu",
                    "--user-data-dir=" + (Dir() / "profile").string(), "--dump-dom",
                    "file://" + html.string()},
                   Dir() / "dom.html", Dir() / "chromium.err");
    ASSERT_TRUE(chromium.Wait(60s)) << "chromium did not end within 60 s";
    const std::string dom = ReadWhole(Dir() / "dom.html");
    if (chromium.Exit() != 0 || dom.empty())
        GTEST_SKIP() << "chromium cannot run here: " << ReadWhole(Dir() / "chromium.err");

    // Unit 1: read at its newest version's time, two registers changed since the one before,
    // one differs from the golden file. Unit 2: no earlier version, no drift.
    EXPECT_NE(dom.find("<tr class=\"unit drift\" data-unit=\"line1/unit-001\"><td>line1/unit-001"
                       "</td><td>QX8</td><td>2026-12-15 10:00:00</td><td class=\"n\">2</td>"
                       "<td class=\"n d\">1</td></tr>"),
              std::string::npos)
        << dom;
    EXPECT_NE(dom.find("<tr class=\"unit\" data-unit=\"line1/unit-002\"><td>line1/unit-002</td>"
                       "<td>QX8</td>"),
              std::string::npos);
    EXPECT_NE(dom.find("<td class=\"n\">이전 버전 없음</td><td class=\"n d\">0</td>"),
              std::string::npos);
    // Unit 1's registers: the catalogue's label, and the file's own as text, not markup.
    EXPECT_NE(dom.find("<td>1101</td><td>DRV02토크 지령,ex)1100이면 10ff로 설정</td><td>0005</td>"
                       "<td>0007</td><td>0006</td>"),
              std::string::npos);
    EXPECT_NE(dom.find("<td>BEEF</td><td>&lt;script&gt;x()&lt;/script&gt; &amp; 한글</td>"
                       "<td>0001</td><td>0002</td><td></td>"),
              std::string::npos);
    EXPECT_EQ(dom.find("<script"), std::string::npos);
    EXPECT_EQ(Count(dom, "<rect class=\"bar\" data-changed=\"2\""), 1u);
    // Nothing to fetch.
    for (const char* fetch : {"src=", "href=", "url("})
        EXPECT_EQ(dom.find(fetch), std::string::npos);
}

}  // namespace
}  // namespace torvane::testing
