// The fault matrix: torvane-cli against torvane-drivesim, end to end over a pseudo-terminal,
// for read and write passes under every fault switch of the simulator and with bad files,
// plus a command line killed at random moments during its pass and save. Each row records
// the message, the exit status, the time to end, the opened file before and after, and what
// the drive received; every row is checked against what it must be.
// Then the safety net (compare, verify, backup, retries, unit, line settings, a soak of
// noisy write passes) through the same two programs.
//   torvane-faultmatrix BIN_DIR [--markdown FILE] [--kill-rounds N] [--soak-passes N]
//                       [--only SCENARIO]  (the clean read, then the scenarios named so)
//   exit 0 when every row and scenario holds
// Not a unit test: it runs real processes, each bounded in time, and ends only those.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/registers.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string g_bin;
fs::path g_work;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spit(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

size_t CountLines(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits at most `limit` for the child; a child still running then is killed. Returns the
// exit status, 128 + signal for a signal, or -1 when it had to be killed.
int WaitBounded(pid_t pid, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    int status = 0;
    while (true) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

// Polls until the condition holds or the limit is up; says which.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The requests a pass's summary line says it sent ("19200 8N1 unit 1: 597 requests, ...",
// "... unit 1: 1 request, ..."), or nothing for any other line.
std::optional<size_t> SummaryRequests(const std::string& line) {
    const size_t unit = line.find(" unit ");
    const size_t colon = line.find(": ", unit == std::string::npos ? 0 : unit);
    if (unit == std::string::npos || colon == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const unsigned long n = std::strtoul(line.c_str() + colon + 2, &end, 10);
    if (end == line.c_str() + colon + 2) return std::nullopt;
    const std::string rest(end);
    if (rest.rfind(" requests, ", 0) != 0 && rest.rfind(" request, ", 0) != 0) return std::nullopt;
    return n;
}

// The requests a command line says it sent, from the summary line of each of its passes.
size_t RequestsSent(const std::string& err) {
    size_t sent = 0;
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line)) sent += SummaryRequests(line).value_or(0);
    return sent;
}

struct Simulator {
    pid_t pid = -1;
    fs::path tty, journal;
    std::string maxSeconds = "120";  // a bound on its life, should a test forget it

    bool Start(const fs::path& dir, const std::vector<std::string>& faults,
               const std::string& model = "large") {
        tty = dir / "tty";
        journal = dir / "journal.txt";
        std::vector<std::string> args = {g_bin + "/torvane-drivesim",
                                         "--model",
                                         model,
                                         "--link",
                                         tty.string(),
                                         "--journal",
                                         journal.string(),
                                         "--max-seconds",
                                         maxSeconds};
        args.insert(args.end(), faults.begin(), faults.end());
        pid = Spawn(args, dir / "sim.out", dir / "sim.err");
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            if (fs::exists(tty)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Started listening on loopback (--tcp 0 or --rtu-tcp 0): `address` is what it printed.
    std::string address;
    bool StartGateway(const fs::path& dir, const std::vector<std::string>& args) {
        journal = dir / "journal.txt";
        std::vector<std::string> argv = {g_bin + "/torvane-drivesim", "--journal", journal.string(),
                                         "--max-seconds", "120"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = Spawn(argv, dir / "sim.out", dir / "sim.err");
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            const std::string out = Slurp(dir / "sim.out");
            if (out.find('\n') != std::string::npos) {
                address = out.substr(0, out.find('\n'));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Reaps a simulator that has ended by itself, so that nothing signals its pid later.
    bool Running() {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
        return pid > 0;
    }

    // The journal once it holds every request the command line says it sent (the last
    // ones may still be on their way through the terminal when the command line ends; a
    // request that was never answered is logged only when the drive gets round to reading
    // it), or once the drive has stopped, as one that unplugs itself does.
    std::string JournalAfter(const std::string& cliErr) {
        const size_t sent = RequestsSent(cliErr);
        std::string text;
        WaitFor(
            [&] {
                text = Slurp(journal);
                return CountLines(text) >= sent || !Running();
            },
            std::chrono::seconds(10));
        return text;
    }

    // Ends it (it writes its --dump-at-exit file on the way out).
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (WaitBounded(pid, std::chrono::seconds(5)) == -1)
                std::fprintf(stderr, "simulator had to be killed\n");
        }
        pid = -1;
    }
    ~Simulator() { Stop(); }
};

enum class FileKind {
    kStandard,
    kEmpty,
    kBinary,
    kHuge,
    kManyLines,
    kCrOnly,
    kHeaderRow,
    kUtf8,
    kReadOnly,
    kLocked
};

const char* FileName(FileKind k) {
    switch (k) {
        case FileKind::kStandard:
            return "597-line parameter file";
        case FileKind::kEmpty:
            return "empty";
        case FileKind::kBinary:
            return "binary (64 KiB)";
        case FileKind::kHuge:
            return "50 MB (597 lines, then filler)";
        case FileKind::kManyLines:
            return "3576 lines (over 2868)";
        case FileKind::kCrOnly:
            return "CR-only line ends";
        case FileKind::kHeaderRow:
            return "a spreadsheet's header row";
        case FileKind::kUtf8:
            return "UTF-8 labels";
        case FileKind::kReadOnly:
            return "read-only";
        case FileKind::kLocked:
            return "locked by another process";
    }
    return "?";
}

std::string g_template;  // the drive's complete register list, Data 0000, from --dump

// The small model's complete register list, as the simulator dumps it.
std::string MakeSmallTemplate(const fs::path& dir) {
    const fs::path t = dir / "template-small.csv";
    const pid_t p = Spawn(
        {g_bin + "/torvane-drivesim", "--model", "small", "--dump", t.string(), "--dump-only"},
        dir / "dump-small.out", dir / "dump-small.err");
    WaitBounded(p, std::chrono::seconds(10));
    return Slurp(t);
}

std::string MakeFile(FileKind k) {
    switch (k) {
        case FileKind::kStandard:
        case FileKind::kReadOnly:
        case FileKind::kLocked:
            return g_template;
        case FileKind::kEmpty:
            return "";
        case FileKind::kBinary: {
            std::mt19937 rng(7);
            std::string s(65536, '\0');
            for (char& c : s) c = static_cast<char>(rng());
            return s;
        }
        case FileKind::kHuge: {
            std::string s = g_template;
            const std::string filler =
                "ID:00,Addr:0000,Data:0000,filler line to make the file large\r\n";
            s.reserve(50u << 20);
            while (s.size() < (50u << 20)) s += filler;
            return s;
        }
        case FileKind::kManyLines: {
            // The template without its last register (which ends a read pass early), repeated.
            std::string body = g_template.substr(0, g_template.rfind("ID:01,Addr:1C29"));
            std::string s;
            while (CountLines(s) < 3000) s += body;
            return s;
        }
        case FileKind::kCrOnly: {
            std::string s = g_template;
            s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
            return s;
        }
        case FileKind::kHeaderRow:
            return "ID,Addr,Data,Name\r\n" + g_template;
        case FileKind::kUtf8: {
            std::string s, line;
            std::istringstream in(g_template);
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                s += line + ",매개변수 이름\r\n";
            }
            return s;
        }
    }
    return "";
}

// The answer time-out of every pass unless a row or scenario needs another. A busy machine
// can hold a pseudo-terminal's bytes back for a second or more (they pass through kernel
// workers that wait for a core like any process), so a pass that must complete gets a
// time-out well above that; only where the time-out is what is tested is it short.
constexpr const char* kTimeoutMs = "2000";
// Over a noisy line every lost or damaged answer costs a time-out, so these passes keep it
// short and take the most retries instead (--retries 5): a request fails the pass only
// when six answers in a row are lost or late, which a busy moment alone does not make.
constexpr const char* kNoisyTimeoutMs = "300";
constexpr const char* kNoisyRetries = "5";

struct Row {
    const char* fault;
    std::vector<std::string> simArgs;
    FileKind file;
    bool read;
    int wantExit;
    const char* wantMessage;  // a line of stderr must contain it
    enum { kUnchanged, kReplaced } wantFile;
    const char* timeoutMs = kTimeoutMs;
};

struct Result {
    int exit = 0;
    long ms = 0;
    std::string message;
    std::string fileBefore, fileAfter;
    size_t reads = 0, writes = 0, other = 0;
    bool ok = true;
    std::string why;
};

constexpr const char* kDone = "전송이 완료 되었습니다.";
constexpr const char* kNoAnswer = "응답이 없습니다. 연결을 확인하세요!!";
constexpr const char* kCrOnlyMessage = "줄 끝이 CR뿐인 파일입니다. CR LF로 저장하세요!!";
constexpr const char* kNotTextMessage = "텍스트 파일이 아닙니다. CSV 파라미터 파일을 여세요!!";

// The last message on stderr: the last line that is not the closing summary line
// ("19200 8N1 unit 1: 597 requests, ...").
std::string LastMessage(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || SummaryRequests(line)) continue;
        last = line;
    }
    return last;
}

std::string g_referenceRead;  // what a clean read pass saves

Result RunRow(const Row& row, int index) {
    Result r;
    const fs::path dir = g_work / ("row" + std::to_string(index));
    fs::create_directories(dir);
    const fs::path file = dir / "drive.csv";
    r.fileBefore = MakeFile(row.file);
    Spit(file, r.fileBefore);
    if (row.file == FileKind::kReadOnly)
        fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    int lockFd = -1;
    if (row.file == FileKind::kLocked) {
        lockFd = open(file.c_str(), O_RDWR);
        flock(lockFd, LOCK_EX);
    }

    Simulator sim;
    if (!sim.Start(dir, row.simArgs)) {
        r.ok = false;
        r.why = "simulator did not start";
        return r;
    }
    const Clock::time_point start = Clock::now();
    const pid_t cli = Spawn({g_bin + "/torvane-cli", row.read ? "read" : "write", "--port",
                             sim.tty.string(), "--timeout", row.timeoutMs, file.string()},
                            dir / "cli.out", dir / "cli.err");
    r.exit = WaitBounded(cli, std::chrono::seconds(60));
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (lockFd >= 0) close(lockFd);
    const std::string err = Slurp(dir / "cli.err");
    r.message = LastMessage(err);
    r.fileAfter = Slurp(file);

    std::istringstream journal(sim.JournalAfter(err));
    std::string line;
    while (std::getline(journal, line)) {
        if (line.rfind("R ", 0) == 0)
            ++r.reads;
        else if (line.rfind("W ", 0) == 0)
            ++r.writes;
        else if (!line.empty())
            ++r.other;
    }

    auto fail = [&r](const std::string& why) {
        r.ok = false;
        r.why += (r.why.empty() ? "" : "; ") + why;
    };
    if (r.exit != row.wantExit)
        fail("exit " + std::to_string(r.exit) + ", want " + std::to_string(row.wantExit));
    if (err.find(row.wantMessage) == std::string::npos)
        fail(std::string("no message \"") + row.wantMessage + "\"");
    if (row.wantFile == Row::kUnchanged && r.fileAfter != r.fileBefore) fail("the file changed");
    if (row.wantFile == Row::kReplaced) {
        if (r.fileAfter == r.fileBefore) fail("the file was not saved");
        if (r.fileAfter.rfind("ID:01,Addr:", 0) != 0)
            fail("the saved file is not a parameter file");
        if (row.file == FileKind::kStandard && !g_referenceRead.empty() &&
            r.fileAfter != g_referenceRead)
            fail("the saved file differs from a clean read");
    }
    // "saved:" only for a read that completed; a refused or failed one saves nothing.
    const bool saidSaved = Slurp(dir / "cli.out").find("saved: ") != std::string::npos;
    if (saidSaved != (row.read && r.exit == 0)) fail(saidSaved ? "said saved:" : "no saved: line");
    if (r.ms > 30000) fail("took longer than 30 s");
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("drive.csv.", 0) == 0)
            fail("a temporary file was left behind");
    }
    return r;
}

std::string Describe(const Row& row, const Result& r) {
    std::string file;
    if (r.fileAfter == r.fileBefore)
        file = "unchanged (" + std::to_string(r.fileBefore.size()) + " B)";
    else
        file = std::to_string(r.fileBefore.size()) + " B → log of " +
               std::to_string(CountLines(r.fileAfter)) + " lines";
    std::string drive =
        std::to_string(row.read ? r.reads : r.writes) + (row.read ? " reads" : " writes");
    if (r.other) drive += ", " + std::to_string(r.other) + " other";
    char buf[1024];
    std::snprintf(buf, sizeof buf, "| %s | %s | %s | %s | %d | %ld | %s | %s | %s |\n",
                  row.read ? "read" : "write", row.fault, FileName(row.file), r.message.c_str(),
                  r.exit, r.ms, file.c_str(), drive.c_str(),
                  r.ok ? "ok" : ("**FAIL**: " + r.why).c_str());
    return buf;
}

// --- The safety net: compare, verify, backup, retries, another unit and line -----------

struct Run {
    int exit = -1;
    std::string out, err;
};

Run RunCli(const fs::path& dir, const std::string& name, const std::vector<std::string>& args,
           std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> argv = {g_bin + "/torvane-cli"};
    argv.insert(argv.end(), args.begin(), args.end());
    Run r;
    r.exit = WaitBounded(Spawn(argv, dir / (name + ".out"), dir / (name + ".err")), limit);
    r.out = Slurp(dir / (name + ".out"));
    r.err = Slurp(dir / (name + ".err"));
    return r;
}

struct FileLine {
    std::string head;  // "ID:01,Addr:XXXX,Data:"
    uint16_t address = 0;
    std::string data;
    std::string rest;  // the label and the line end
};

std::vector<FileLine> SplitFile(const std::string& text) {
    std::vector<FileLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size() - 1;
        const std::string line = text.substr(at, lf + 1 - at);
        at = lf + 1;
        const size_t data = line.find(",Data:");
        if (line.rfind("ID:01,Addr:", 0) != 0 || data == std::string::npos) continue;
        FileLine l;
        l.head = line.substr(0, data + 6);
        l.address = static_cast<uint16_t>(std::stoul(line.substr(11, 4), nullptr, 16));
        const size_t end = line.find_first_of(",\r\n", data + 6);
        l.data = line.substr(data + 6, end - (data + 6));
        l.rest = line.substr(end);
        lines.push_back(l);
    }
    return lines;
}

std::string JoinFile(const std::vector<FileLine>& lines) {
    std::string text;
    for (const FileLine& l : lines) text += l.head + l.data + l.rest;
    return text;
}

// Another value in the same form: what a technician's edit or another drive would hold.
std::string OtherValue(const FileLine& l) {
    if (torvane::IsHexFormRegister(l.address)) return l.data == "ABCD" ? "ABCE" : "ABCD";
    return l.data == "0001" ? "0002" : "0001";
}

// The 16 bits a line's Data stands for, as the drive holds them.
uint16_t Bits(const FileLine& l) {
    if (torvane::IsHexFormRegister(l.address))
        return static_cast<uint16_t>(std::stoul(l.data, nullptr, 16));
    return static_cast<uint16_t>(std::stol(l.data) & 0xFFFF);
}

// The simulator's registers from its --dump-at-exit file.
std::map<uint16_t, uint16_t> ReadDump(const fs::path& p) {
    std::map<uint16_t, uint16_t> registers;
    std::istringstream in(Slurp(p));
    std::string a, v;
    while (in >> a >> v)
        registers[static_cast<uint16_t>(std::stoul(a, nullptr, 16))] =
            static_cast<uint16_t>(std::stoul(v, nullptr, 16));
    return registers;
}

std::vector<uint16_t> AddressesListed(const std::string& out) {
    std::vector<uint16_t> listed;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("ADDR:", 0) == 0)
            listed.push_back(static_cast<uint16_t>(std::stoul(line.substr(5, 4), nullptr, 16)));
    return listed;
}

struct Scenario {
    std::string name;
    // Runs in its own folder; returns what went wrong, empty when everything held.
    std::function<std::string(const fs::path& dir)> run;
};

std::string Expect(bool holds, const std::string& why) { return holds ? "" : why + "; "; }

std::string ExpectRun(const Run& r, int exit, const std::string& message) {
    // The last message says why a pass ended otherwise than it should.
    std::string why =
        Expect(r.exit == exit, "exit " + std::to_string(r.exit) + " (\"" + LastMessage(r.err) +
                                   "\"), want " + std::to_string(exit));
    if (!message.empty())
        why += Expect(r.err.find(message) != std::string::npos, "no message \"" + message + "\"");
    return why;
}

// A compare lists exactly the registers whose drive value was changed: none, one, many, all.
std::string CompareScenario(const fs::path& dir, size_t changes, bool json) {
    std::vector<FileLine> drive = SplitFile(g_referenceRead);
    std::vector<uint16_t> changed;
    for (size_t i = 0; i < drive.size() && changed.size() < changes;
         i += changes >= drive.size() ? 1 : 37) {
        drive[i].data = OtherValue(drive[i]);
        changed.push_back(drive[i].address);
    }
    Spit(dir / "drive-values.csv", JoinFile(drive));
    Spit(dir / "drive.csv", g_referenceRead);
    Simulator sim;
    if (!sim.Start(dir, {"--values", (dir / "drive-values.csv").string()}))
        return "simulator did not start";
    std::vector<std::string> args = {"compare",   "--port",   sim.tty.string(),
                                     "--timeout", kTimeoutMs, (dir / "drive.csv").string()};
    if (json) args.insert(args.begin() + 1, "--json");
    const Run r = RunCli(dir, "cli", args);
    std::string why = ExpectRun(r, changed.empty() ? 0 : 3, "");
    why += Expect(Slurp(dir / "drive.csv") == g_referenceRead, "the file changed");
    if (json) {
        for (uint16_t a : changed) {
            char key[32];
            std::snprintf(key, sizeof key, "\"addr\": \"%04X\"", a);
            why += Expect(r.out.find(key) != std::string::npos, std::string("no ") + key);
        }
        why += Expect(r.out.rfind("{\"file\": ", 0) == 0, "not one JSON document");
    } else {
        why += Expect(AddressesListed(r.out) == changed, "listed other registers than changed");
        why +=
            Expect(r.out.find(std::to_string(drive.size()) + " registers compared, " +
                              std::to_string(changed.size()) +
                              (changed.size() == 1 ? " differs" : " differ")) != std::string::npos,
                   "no count line");
    }
    return why;
}

// A write with --verify against a drive that echoes two writes but keeps its values.
std::string VerifyScenario(const fs::path& d) {
    std::vector<FileLine> lines = SplitFile(g_referenceRead);
    for (FileLine& l : lines)
        if (l.address == 0x1103 || l.address == 0x1105 || l.address == 0x1200)
            l.data = OtherValue(l);
    Spit(d / "drive.csv", JoinFile(lines));
    Simulator sim;
    if (!sim.Start(d, {"--ignore-writes", "1103,1105"})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"write", "--verify", "--port", sim.tty.string(), "--timeout", kTimeoutMs,
                          (d / "drive.csv").string()});
    std::string why = ExpectRun(r, 4, "쓰기 후 확인에서 2개의 값이 다릅니다!!");
    why += Expect(AddressesListed(r.out) == std::vector<uint16_t>{0x1103, 0x1105},
                  "the mismatches listed are not 1103 and 1105");
    return why;
}

// A write with --backup: the backup is what a read of the drive gave before the write.
std::string BackupScenario(const fs::path& d) {
    std::vector<FileLine> lines = SplitFile(g_referenceRead);
    for (size_t i = 0; i < lines.size(); i += 5) lines[i].data = OtherValue(lines[i]);
    Spit(d / "drive.csv", JoinFile(lines));
    Simulator sim;
    if (!sim.Start(d, {})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"write", "--backup", (d / "backup.csv").string(), "--port",
                          sim.tty.string(), "--timeout", kTimeoutMs, (d / "drive.csv").string()});
    std::string why = ExpectRun(r, 0, kDone);
    why += Expect(Slurp(d / "backup.csv") == g_referenceRead,
                  "the backup differs from a read of the drive before the write");
    const std::string journal = sim.JournalAfter(r.err);
    why += Expect(journal.find("W ") > journal.rfind("R "), "a write came before the backup");
    return why;
}

// A backup that cannot be saved: nothing is written.
std::string FailedBackupScenario(const fs::path& d) {
    Spit(d / "drive.csv", g_referenceRead);
    Simulator sim;
    if (!sim.Start(d, {})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"write", "--backup", (d / "none" / "b.csv").string(), "--port",
                          sim.tty.string(), "--timeout", kTimeoutMs, (d / "drive.csv").string()});
    std::string why = ExpectRun(r, 1, "백업 파일을 저장할 수 없습니다!!");
    why += Expect(sim.JournalAfter(r.err).find("W ") == std::string::npos, "something was written");
    return why;
}

// A noisy line: with retries a read completes and saves what a clean one does; without,
// it fails cleanly and leaves the file as it was.
std::string NoisyReadScenario(const fs::path& d, int retries) {
    Spit(d / "drive.csv", g_template);
    Simulator sim;
    sim.maxSeconds = "300";  // a noisy line: a pass of a minute and a half, more on a busy machine
    if (!sim.Start(d, {"--drop", "5", "--corrupt", "5", "--seed", "3"})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"read", "--retries", std::to_string(retries), "--port", sim.tty.string(),
                          "--timeout", kNoisyTimeoutMs, (d / "drive.csv").string()},
                         std::chrono::seconds(300));
    if (retries == 0) {
        std::string why = ExpectRun(r, 1, "");
        why += Expect(Slurp(d / "drive.csv") == g_template, "the file changed");
        why += Expect(r.out.empty(), "printed " + r.out);
        return why;
    }
    std::string why = ExpectRun(r, 0, kDone);
    why += Expect(Slurp(d / "drive.csv") == g_referenceRead,
                  "the saved file differs from a clean read");
    why += Expect(r.err.find(" 0 retries") == std::string::npos, "no retries counted");
    return why;
}

// A refusal is an answer: it is not sent again, however many retries are allowed.
std::string RefusalScenario(const fs::path& d) {
    Spit(d / "drive.csv", g_template);
    Simulator sim;
    if (!sim.Start(d, {"--exception", "1101"})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"read", "--retries", "3", "--port", sim.tty.string(), "--timeout",
                          kTimeoutMs, (d / "drive.csv").string()});
    std::string why = ExpectRun(r, 1, "Func 에러!!");
    const std::string journal = sim.JournalAfter(r.err);
    why += Expect(journal.find("R 1101") == journal.rfind("R 1101"), "1101 was asked twice");
    return why;
}

// A drive at unit 5 answers --unit 5 and nothing else.
std::string UnitScenario(const fs::path& d, int unit) {
    Spit(d / "drive.csv", g_template);
    Simulator sim;
    if (!sim.Start(d, {"--unit", "5"})) return "no simulator";
    const Run r = RunCli(d, "cli",
                         {"read", "--unit", std::to_string(unit), "--port", sim.tty.string(),
                          "--timeout", kTimeoutMs, (d / "drive.csv").string()});
    if (unit != 5) return ExpectRun(r, 1, kNoAnswer);
    return ExpectRun(r, 0, kDone) + Expect(Slurp(d / "drive.csv") == g_referenceRead,
                                           "the saved file differs from a clean read");
}

// A drive at 9600 8O2 answers a port set so, and a port at 19200 8N1 gets nothing.
std::string LineScenario(const fs::path& d, bool matching) {
    Spit(d / "drive.csv", g_template);
    Simulator sim;
    if (!sim.Start(d, {"--line", "9600,odd,2"})) return "no simulator";
    std::vector<std::string> args = {"read",      "--port",   sim.tty.string(),
                                     "--timeout", kTimeoutMs, (d / "drive.csv").string()};
    if (matching)
        args.insert(args.begin() + 1, {"--baud", "9600", "--parity", "odd", "--stop-bits", "2"});
    const Run r = RunCli(d, "cli", args);
    return matching ? ExpectRun(r, 0, "9600 8O2 unit 1: 597 requests") : ExpectRun(r, 1, kNoAnswer);
}

// Writes with --verify --retries 5 over a line that drops and corrupts 5 % of the answers:
// every pass completes and the drive holds the file each time.
std::string SoakScenario(const fs::path& d, int passes) {
    Spit(d / "zeros.csv", g_template);
    const std::vector<FileLine> lines = SplitFile(g_referenceRead);
    // Each pass has its drive, its seed and its copy of the file (the command line holds
    // the file it works on to itself), and spends most of its time waiting out time-outs,
    // so a few of them run side by side.
    constexpr int kSideBySide = 10;
    struct Pass {
        int number;
        fs::path dir;
        Simulator drive;
        pid_t cli = -1;
    };
    std::string why;
    for (int first = 0; first < passes && why.empty(); first += kSideBySide) {
        std::vector<std::unique_ptr<Pass>> batch;
        for (int n = first; n < std::min(passes, first + kSideBySide); ++n) {
            auto& p = *batch.emplace_back(new Pass{n, d / ("pass" + std::to_string(n)), {}});
            fs::create_directories(p.dir);
            Spit(p.dir / "drive.csv", g_referenceRead);
            // Ten noisy passes on two cores: a pass that takes a minute alone may take two.
            p.drive.maxSeconds = "300";
            if (!p.drive.Start(p.dir, {"--values", (d / "zeros.csv").string(), "--drop", "2.5",
                                       "--corrupt", "2.5", "--seed", std::to_string(n + 1),
                                       "--dump-at-exit", (p.dir / "after.txt").string()})) {
                why += "pass " + std::to_string(n) + ": no simulator; ";
                break;
            }
            p.cli = Spawn({g_bin + "/torvane-cli", "write", "--verify", "--retries", kNoisyRetries,
                           "--port", p.drive.tty.string(), "--timeout", kNoisyTimeoutMs,
                           (p.dir / "drive.csv").string()},
                          p.dir / "cli.out", p.dir / "cli.err");
        }
        for (auto& p : batch) {
            if (p->cli < 0) continue;
            Run r;
            r.exit = WaitBounded(p->cli, std::chrono::seconds(300));
            r.err = Slurp(p->dir / "cli.err");
            const std::string passWhy = ExpectRun(r, 0, kDone);
            if (!passWhy.empty()) why += "pass " + std::to_string(p->number) + ": " + passWhy;
        }
        for (auto& p : batch) {
            if (p->cli < 0) continue;
            const fs::path dump = p->dir / "after.txt";
            p.reset();  // the drive stops and writes its registers
            const std::map<uint16_t, uint16_t> after = ReadDump(dump);
            for (const FileLine& l : lines) {
                if (after.count(l.address) == 0 || after.at(l.address) != Bits(l)) {
                    why += "the drive does not hold the file after " +
                           dump.parent_path().filename().string() + "; ";
                    break;
                }
            }
        }
    }
    return why;
}

// The first six lines of the drive's values: as a read saves them, with the third changed (a
// write's file), and as the template has them (a read's file).
struct SixLines {
    std::string reference;
    std::vector<FileLine> changed, zeros;
};
SixLines MakeSixLines() {
    std::vector<FileLine> drive = SplitFile(g_referenceRead);
    drive.resize(6);
    SixLines six{JoinFile(drive), drive, SplitFile(g_template)};
    six.changed[2].data = OtherValue(six.changed[2]);
    six.zeros.resize(6);
    return six;
}

// One pass of kind `k` ("read", "block", "compare", "backup", "verify") over `file`, against
// a drive holding `reference` (`changed` is the file of a write): exact, or failed with exit
// 1, the file (and a backup, if any) as it must be, and nothing written without its backup.
// Adds what does not hold to `why`, each after `at`; true when the pass completed.
bool ExactOrClean(const std::string& k, const Run& r, const fs::path& dir, Simulator& sim,
                  const std::string& reference, const std::string& file,
                  const std::vector<FileLine>& changed, const std::string& at, std::string& why) {
    const bool done = r.exit == (k == "compare" ? 3 : 0);
    if (!done && r.exit != 1) why += at + "exit " + std::to_string(r.exit) + "; ";
    const bool reads = k == "read" || k == "block";
    if (Slurp(dir / "drive.csv") != (reads && done ? reference : file)) why += at + "the file; ";
    if (k == "compare" && done &&
        AddressesListed(r.out) != std::vector<uint16_t>{changed[2].address})
        why += at + "the differences listed; ";
    if (k == "backup" && fs::exists(dir / "b.csv") && Slurp(dir / "b.csv") != reference)
        why += at + "the backup; ";
    const bool wrote = Slurp(sim.journal).find("W ") != std::string::npos;
    if (k == "backup" && wrote && !fs::exists(dir / "b.csv"))
        why += at + "written without a backup; ";
    if ((k == "backup" || k == "verify") && done) {
        const std::map<uint16_t, uint16_t> regs = ReadDump(dir / "after.txt");
        for (const FileLine& l : changed)
            if (regs.count(l.address) == 0 || regs.at(l.address) != Bits(l))
                why += at + "the drive does not hold the file; ";
    }
    return done;
}

// A drive answering every request, duplicates included, a fixed latency after it came:
// below, between and above one and two time-outs, with 0, 1 and 3 retries. Read, compare,
// the backup before a write and the verify after it are each exact or fail cleanly; a value
// is never saved, compared or verified under another register's address.
std::string LateAnswersScenario(const fs::path& d) {
    const SixLines six = MakeSixLines();
    const std::vector<FileLine>& changed = six.changed;
    const std::vector<FileLine>& zeros = six.zeros;
    const std::string& reference = six.reference;
    std::string why;
    int completed = 0;
    for (const char* latency : {"50", "150", "250"}) {
        for (const char* retries : {"0", "1", "3"}) {
            for (const char* kind : {"read", "compare", "backup", "verify"}) {
                const std::string at =
                    std::string(kind) + " latency " + latency + " retries " + retries + ": ";
                const fs::path dir = d / (std::string(kind) + latency + "-" + retries);
                fs::create_directories(dir);
                Spit(dir / "values.csv", reference);
                const std::string file = JoinFile(std::string(kind) == "read" ? zeros : changed);
                Spit(dir / "drive.csv", file);
                Simulator sim;
                if (!sim.Start(dir, {"--values", (dir / "values.csv").string(), "--answer-after",
                                     latency, "--dump-at-exit", (dir / "after.txt").string()}))
                    return "no simulator";
                std::vector<std::string> args = {"--retries", retries,  "--timeout",
                                                 "100",       "--port", sim.tty.string()};
                const std::string k = kind;
                args.insert(args.begin(), k == "read"      ? "read"
                                          : k == "compare" ? "compare"
                                                           : "write");
                if (k == "backup") args.insert(args.end(), {"--backup", (dir / "b.csv").string()});
                if (k == "verify") args.push_back("--verify");
                args.push_back((dir / "drive.csv").string());
                const Run r = RunCli(dir, "cli", args);
                sim.Stop();
                completed += ExactOrClean(k, r, dir, sim, reference, file, changed, at, why);
            }
        }
    }
    return why + Expect(completed >= 12, "fewer passes completed than the latencies allow");
}

// Drives whose answer time is not steady, over a pseudo-terminal and over RTU over TCP:
// slow once (the first answer late, its retry's later still), jittered, and answering every
// request twice. Each pass is exact, or fails with exit 1 and the file (and a backup, if any)
// as it must be; nothing is ever written without its backup.
std::string UnsteadyScenario(const fs::path& d) {
    const SixLines six = MakeSixLines();
    const std::vector<FileLine>& changed = six.changed;
    const std::vector<FileLine>& zeros = six.zeros;
    const std::string& reference = six.reference;
    const struct {
        const char* name;
        std::vector<std::string> sim, cli;
    } timings[] = {
        {"250,650,50", {"--latency", "250,650,50"}, {"--timeout", "200", "--retries", "1"}},
        {"jitter 20-400 seed 3",
         {"--latency", "jitter:20:400", "--seed", "3"},
         {"--timeout", "100", "--retries", "3"}},
        {"jitter 20-400 seed 11",
         {"--latency", "jitter:20:400", "--seed", "11"},
         {"--timeout", "100", "--retries", "5"}},
        {"twice 30", {"--latency", "10", "--twice", "30"}, {"--timeout", "100", "--retries", "1"}},
    };
    std::string why;
    int n = 0;
    for (const auto& t : timings) {
        for (const char* transport : {"pty", "rtu+tcp"}) {
            for (const std::string k : {"read", "compare", "backup", "verify", "block"}) {
                const std::string at = std::string(t.name) + " " + transport + " " + k + ": ";
                const fs::path dir = d / ("run" + std::to_string(n++));
                fs::create_directories(dir);
                Spit(dir / "values.csv", reference);
                const std::string file = JoinFile(k == "read" || k == "block" ? zeros : changed);
                Spit(dir / "drive.csv", file);
                Simulator sim;
                std::vector<std::string> simArgs = {"--values", (dir / "values.csv").string(),
                                                    "--dump-at-exit", (dir / "after.txt").string()};
                simArgs.insert(simArgs.end(), t.sim.begin(), t.sim.end());
                std::string port;
                if (std::string(transport) == "pty") {
                    if (!sim.Start(dir, simArgs)) return "no simulator";
                    port = sim.tty.string();
                } else {
                    simArgs.insert(simArgs.end(), {"--rtu-tcp", "0"});
                    if (!sim.StartGateway(dir, simArgs)) return "no gateway";
                    port = sim.address;
                }
                std::vector<std::string> args = {k == "compare"                ? "compare"
                                                 : k == "read" || k == "block" ? "read"
                                                                               : "write"};
                args.insert(args.end(), t.cli.begin(), t.cli.end());
                args.insert(args.end(), {"--port", port});
                if (k == "backup") args.insert(args.end(), {"--backup", (dir / "b.csv").string()});
                if (k == "verify") args.push_back("--verify");
                if (k == "block") args.insert(args.end(), {"--block", "4"});
                args.push_back((dir / "drive.csv").string());
                const Run r = RunCli(dir, "cli", args);
                sim.Stop();
                ExactOrClean(k, r, dir, sim, reference, file, changed, at, why);
            }
        }
    }
    return why;
}

// --- Beyond one drive: the scan, several units into a folder, gateways -------------------

// The simulator's answers as units 1 (large), 3 (small) and 7 (large).
const std::vector<std::string> kThreeUnits = {"--units", "1:large,3:small,7:large"};

std::string ScanScenario(const fs::path& d) {
    Simulator sim;
    if (!sim.Start(d, kThreeUnits)) return "no simulator";
    const Run all = RunCli(d, "all", {"scan", "--port", sim.tty.string(), "--units", "1-10"});
    std::string why = ExpectRun(all, 0, "");
    why += Expect(all.out == "unit 1: QX8\nunit 3: QX1\nunit 7: QX8\n",
                  "found other units than 1, 3 and 7: " + all.out);
    const Run none = RunCli(d, "none", {"scan", "--port", sim.tty.string(), "--units", "2,4-6"});
    why += ExpectRun(none, 1, "") + Expect(none.out.empty(), "found a unit that is not there");
    return why;
}

// Units that answer later than the scan's time-out: a late answer is never taken for the
// next, absent, unit's, and a unit is reported only on an answer of its own.
std::string LateScanScenario(const fs::path& d) {
    std::string why;
    for (const char* latency : {"150", "250,650,50", "jitter:20:400"}) {
        const fs::path dir = d / ("late-" + std::string(latency, 3));
        fs::create_directories(dir);
        Simulator sim;
        if (!sim.Start(dir, {"--units", "1:large,3:small", "--latency", latency, "--seed", "7"}))
            return "no simulator";
        const Run r = RunCli(dir, "scan", {"scan", "--port", sim.tty.string(), "--units", "1-6"});
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line != "unit 1: QX8" && line != "unit 3: QX1")
                why += std::string("--latency ") + latency + ": reported \"" + line + "\"; ";
        if (r.exit != 0 && r.exit != 1) why += "exit " + std::to_string(r.exit) + "; ";
    }
    return why;
}

// What three single reads make of units 1, 3 and 7: the reference for the folder reads.
std::map<int, std::string> SingleReads(const fs::path& d, const std::string& port) {
    std::map<int, std::string> files;
    const std::string small = MakeSmallTemplate(d);
    for (int unit : {1, 3, 7}) {
        const fs::path file = d / ("single-" + std::to_string(unit) + ".csv");
        Spit(file, unit == 3 ? small : g_template);
        const Run r =
            RunCli(d, "single" + std::to_string(unit),
                   {"read", "--unit", std::to_string(unit), "--port", port, file.string()});
        if (r.exit == 0) files[unit] = Slurp(file);
    }
    return files;
}

// Read, compare and write --verify --backup-dir of units 1-3 into a folder, where unit 2 is
// silent: its row fails, the others complete, and the exit status is the worst of them.
std::string UnitsScenario(const fs::path& d) {
    Simulator sim;
    if (!sim.Start(d, kThreeUnits)) return "no simulator";
    const std::map<int, std::string> single = SingleReads(d, sim.tty.string());
    const fs::path dir = d / "units";
    fs::create_directories(dir);
    const std::string port = sim.tty.string();
    // The units that answer must complete however busy the machine: the long time-out.
    const Run read =
        RunCli(d, "read",
               {"read", "--units", "1-3", "--timeout", kTimeoutMs, "--port", port, dir.string()});
    std::string why = ExpectRun(read, 1, "");
    why += Expect(Slurp(dir / "unit-001.csv") == single.at(1), "unit 1's file is not a read's");
    why += Expect(Slurp(dir / "unit-003.csv") == single.at(3), "unit 3's file is not a read's");
    why += Expect(!fs::exists(dir / "unit-002.csv"), "a file for the silent unit");
    why += Expect(read.out.find("\n2\t-\t") != std::string::npos &&
                      read.out.find("no answer") != std::string::npos,
                  "no failed row for unit 2: " + read.out);
    const Run compare = RunCli(d, "compare",
                               {"compare", "--units", "1,3", "--json", "--timeout", kTimeoutMs,
                                "--port", port, dir.string()});
    why += ExpectRun(compare, 0, "");
    why += Expect(compare.out.rfind("{\"units\": [{\"unit\": 1,", 0) == 0, "not one JSON document");
    const Run write =
        RunCli(d, "write",
               {"write", "--units", "1,3", "--verify", "--backup-dir", (d / "backups").string(),
                "--timeout", kTimeoutMs, "--port", port, dir.string()});
    why += ExpectRun(write, 0, "");
    why += Expect(Slurp(d / "backups" / "unit-003.csv") == single.at(3),
                  "unit 3's backup is not a read of it");
    return why;
}

// Three units behind a gateway, over Modbus TCP and over RTU carried over TCP: the files are
// byte for byte what three single reads over a pseudo-terminal make.
std::string GatewayScenario(const fs::path& d, const char* kind) {
    std::map<int, std::string> single;
    {
        Simulator serial;
        if (!serial.Start(d, kThreeUnits)) return "no simulator";
        single = SingleReads(d, serial.tty.string());
    }
    Simulator sim;
    std::vector<std::string> args = kThreeUnits;
    args.insert(args.end(), {kind, "0"});
    if (!sim.StartGateway(d, args)) return "no gateway";
    const fs::path dir = d / "units";
    fs::create_directories(dir);
    const Run read =
        RunCli(d, "read", {"read", "--units", "1,3,7", "--port", sim.address, dir.string()});
    std::string why = ExpectRun(read, 0, "");
    for (int unit : {1, 3, 7}) {
        char name[16];
        std::snprintf(name, sizeof name, "unit-%03d.csv", unit);
        why += Expect(Slurp(dir / name) == single.at(unit),
                      std::string(name) + " differs from a read over the serial line");
    }
    return why;
}

// A gateway that drops the connection mid-pass: the pass ends as with a lost serial port,
// and the file is as it was.
std::string DroppedGatewayScenario(const fs::path& d) {
    Simulator sim;
    if (!sim.StartGateway(d, {"--tcp", "0", "--drop-connection-after", "100"})) return "no gateway";
    Spit(d / "drive.csv", g_template);
    const Run r = RunCli(d, "cli", {"read", "--port", sim.address, (d / "drive.csv").string()});
    return ExpectRun(r, 1, "COM 포트를 확인하여 주십시오!!") +
           Expect(Slurp(d / "drive.csv") == g_template, "the file changed");
}

// A gateway as Modbus TCP has it: a server's own unit 255 is read; a unit the gateway lacks
// gets 0B, which is retried like a silence, never taken for a value, and named when it ends
// the pass; the summary names the gateway; a serial line's options and units that only a
// Modbus TCP server has are refused before anything is sent.
std::string GatewayUnitsScenario(const fs::path& d) {
    Simulator sim;
    if (!sim.StartGateway(d, {"--tcp", "0", "--unit", "255", "--gateway"})) return "no gateway";
    const std::string file = (d / "drive.csv").string();
    Spit(file, g_template);
    const Run read = RunCli(d, "read", {"read", "--unit", "255", "--port", sim.address, file});
    std::string why = ExpectRun(read, 0, sim.address + " unit 255: ");
    why += Expect(Slurp(file) == g_referenceRead, "unit 255's read differs from a clean read");

    Spit(file, g_template);
    const Run lacking = RunCli(
        d, "lacking", {"read", "--unit", "9", "--retries", "2", "--port", sim.address, file});
    why += ExpectRun(
        lacking, 1,
        std::string(kNoAnswer) + " (게이트웨이 예외 0B: gateway target device failed to respond)");
    why += Expect(lacking.err.find(" unit 9: 3 requests, 0 answers, 2 retries, 0 damaged") !=
                      std::string::npos,
                  "the summary does not show two retries of the 0B");
    why += Expect(Slurp(file) == g_template, "the file changed");
    const std::string heard = sim.JournalAfter(lacking.err);

    const struct {
        std::vector<std::string> args;
        std::string message;
    } refused[] = {
        {{"--echo"}, "--echo은(는) 직렬 포트의 옵션입니다. " + sim.address},
        {{"--baud", "9600"}, "--baud은(는) 직렬 포트의 옵션입니다"},
        {{"--parity", "even"}, "--parity은(는) 직렬 포트의 옵션입니다"},
        {{"--stop-bits", "2"}, "--stop-bits은(는) 직렬 포트의 옵션입니다"},
        {{"--unit", "256"}, "--unit"},
        {{"--unit", "0", "--port", "rtu+tcp://127.0.0.1:1"}, "rtu+tcp://에서 1~247"},
        {{"--unit", "248", "--port", "/dev/null"}, "rtu+tcp://에서 1~247"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"read"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(c.args.begin(), c.args.end(), "--port") == c.args.end())
            args.insert(args.end(), {"--port", sim.address});
        args.push_back(file);
        why += ExpectRun(RunCli(d, "refused", args), 2, c.message);
    }
    const Run write0 = RunCli(d, "write0", {"write", "--unit", "0", "--port", sim.address, file});
    why += ExpectRun(write0, 2, "unit 0에는 쓰지 않습니다");
    why += Expect(Slurp(sim.journal) == heard, "a refused command sent something");
    return why;
}

// A failing link leaves a trace that shows why: every frame of a read whose register 1100
// comes back with a broken CRC, each line in its form, the damage on the answer's line.
// A trace that cannot be opened is refused before anything is sent.
std::string TraceScenario(const fs::path& d) {
    Simulator sim;
    if (!sim.Start(d, {"--bad-crc", "1100"})) return "no simulator";
    const std::string file = (d / "drive.csv").string(), trace = (d / "trace.txt").string();
    Spit(file, g_template);
    const Run r = RunCli(d, "cli",
                         {"read", "--retries", "1", "--trace", trace, "--port", sim.tty.string(),
                          "--timeout", kTimeoutMs, file});
    std::string why = ExpectRun(r, 1, "CRC 에러!!");
    const std::string text = Slurp(trace);
    std::vector<std::string> verdicts;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "      1234 TX serial 01 04 ...  request": the time, the direction, the transport.
        const bool formed =
            line.size() > 22 && line[10] == ' ' &&
            (line.compare(11, 10, "TX serial ") == 0 || line.compare(11, 10, "RX serial ") == 0);
        why += Expect(formed, "a trace line out of form: " + line);
        verdicts.push_back(line.substr(line.rfind("  ") + 2));
    }
    // 10FF is answered, 1100 twice broken: the pass fails there.
    const std::vector<std::string> want = {"request",      "answer", "request",
                                           "damaged: CRC", "retry",  "damaged: CRC"};
    why += Expect(verdicts == want,
                  "the trace's verdicts are not request, answer, request, "
                  "damaged: CRC, retry, damaged: CRC:\n" +
                      text);
    const Run refused = RunCli(
        d, "refused",
        {"read", "--trace", (d / "none" / "trace.txt").string(), "--port", sim.tty.string(), file});
    why += ExpectRun(refused, 2, "추적 파일을 열 수 없습니다: ");
    return why;
}

// --- Writing only what differs, and block writes -----------------------------------------

// The reference read with `changes` registers of the drive given other values: the drive's
// starting values, and the registers changed.
std::vector<uint16_t> ChangedDrive(const fs::path& d, size_t changes) {
    std::vector<FileLine> drive = SplitFile(g_referenceRead);
    std::vector<uint16_t> changed;
    for (size_t i = 3; i < drive.size() && changed.size() < changes; i += 97) {
        drive[i].data = OtherValue(drive[i]);
        changed.push_back(drive[i].address);
    }
    Spit(d / "drive-values.csv", JoinFile(drive));
    Spit(d / "drive.csv", g_referenceRead);
    return changed;
}

// The registers the simulator holds once ended, against the reference read.
std::string HoldsReference(Simulator& sim, const fs::path& dump) {
    sim.Stop();
    const std::map<uint16_t, uint16_t> regs = ReadDump(dump);
    for (const FileLine& l : SplitFile(g_referenceRead)) {
        const auto it = regs.find(l.address);
        if (it == regs.end() || it->second != Bits(l)) {
            char why[64];
            std::snprintf(why, sizeof why, "register %04X differs from the file; ", l.address);
            return why;
        }
    }
    return "";
}

// The registers written, in the journal's order: "W 1103 0001" (one) and "W 1100 12" (a block).
std::vector<std::string> Writes(const std::string& journal) {
    std::vector<std::string> writes;
    std::istringstream in(journal);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("W ", 0) == 0) writes.push_back(line);
    return writes;
}

// write --changed-only against a drive differing in five registers: one read, then exactly
// those five written; with --dry-run it lists them and writes nothing. With block reads and
// without.
std::string ChangedOnlyScenario(const fs::path& d, bool dryRun, bool blocks) {
    const std::vector<uint16_t> changed = ChangedDrive(d, 5);
    Simulator sim;
    if (!sim.Start(d, {"--values", (d / "drive-values.csv").string(), "--dump-at-exit",
                       (d / "after.txt").string()}))
        return "no simulator";
    std::vector<std::string> args = {"--lang",
                                     "en",
                                     "write",
                                     dryRun ? "--dry-run" : "--changed-only",
                                     "--port",
                                     sim.tty.string(),
                                     "--timeout",
                                     kTimeoutMs,
                                     (d / "drive.csv").string()};
    if (blocks) args.insert(args.begin() + 3, {"--block", "125"});
    if (dryRun) args.insert(args.begin() + 3, "--changed-only");
    const Run r = RunCli(d, "cli", args);
    const std::string total = std::to_string(SplitFile(g_referenceRead).size());
    std::string why = ExpectRun(r, 0, "");
    const std::string journal = sim.JournalAfter(r.err);
    const std::vector<std::string> writes = Writes(journal);
    why += Expect(AddressesListed(r.out) == (dryRun ? changed : std::vector<uint16_t>{}),
                  "listed other registers than changed");
    if (dryRun) {
        why += Expect(writes.empty(), "a dry run wrote");
        why +=
            Expect(r.out.find("5 of " + total + " registers would be written") != std::string::npos,
                   "no plan line");
        return why;
    }
    why += Expect(writes.size() == 5, std::to_string(writes.size()) + " writes, not 5");
    for (size_t i = 0; i < writes.size() && i < changed.size(); ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "W %04X ", changed[i]);
        why += Expect(writes[i].rfind(head, 0) == 0, writes[i] + " is not " + head);
    }
    why += Expect(journal.rfind("R ") < journal.find("W "), "a read after the first write");
    why += Expect(r.out.find("5 of " + total + " registers written") != std::string::npos,
                  "no count line");
    return why + HoldsReference(sim, d / "after.txt");
}

// A whole-file restore with --block 125: function 16 over runs of registers; a drive that
// refuses them or does not answer them is written one register a request, and ends the same.
std::string BlockWriteScenario(const fs::path& d, const char* policy, const char* transport) {
    ChangedDrive(d, 100000);
    Simulator sim;
    std::vector<std::string> args = {
        "--model",  "large", "--values",       (d / "drive-values.csv").string(),
        "--blocks", policy,  "--dump-at-exit", (d / "after.txt").string()};
    std::string port;
    if (transport) {
        args.insert(args.end(), {transport, "0"});
        if (!sim.StartGateway(d, args)) return "no gateway";
        port = sim.address;
    } else {
        if (!sim.Start(d, args)) return "no simulator";
        port = sim.tty.string();
    }
    const Run r = RunCli(d, "cli",
                         {"--lang", "en", "write", "--block", "125", "--port", port, "--timeout",
                          kTimeoutMs, (d / "drive.csv").string()});
    const bool allowed = std::string(policy) == "allow";
    std::string why = ExpectRun(r, 0, "");
    why += Expect((r.err.find("block writes refused") != std::string::npos) != allowed,
                  allowed ? "said block writes were refused"
                          : "did not say block writes were "
                            "refused");
    const std::vector<std::string> writes = Writes(sim.JournalAfter(r.err));
    const size_t blockWrites = static_cast<size_t>(std::count_if(
        writes.begin(), writes.end(), [](const std::string& w) { return w.size() < 11; }));
    why += Expect(allowed ? blockWrites > 0 && writes.size() < 100 : blockWrites == 1,
                  std::to_string(writes.size()) + " writes, " + std::to_string(blockWrites) +
                      " of them blocks");
    return why + HoldsReference(sim, d / "after.txt");
}

// The safety net under the real command line and simulator.
std::vector<Scenario> Scenarios(int soakPasses) {
    using D = const fs::path&;
    std::vector<Scenario> s;
    for (size_t changes : {size_t{0}, size_t{1}, size_t{12}, size_t{100000}}) {
        const std::string count = changes > 1000 ? "all" : std::to_string(changes);
        s.push_back({"compare: " + count + " registers changed in the drive",
                     [changes](D d) { return CompareScenario(d, changes, false); }});
    }
    s.push_back(
        {"compare --json: 12 registers changed", [](D d) { return CompareScenario(d, 12, true); }});
    s.push_back({"write --verify: a drive that ignores two writes", VerifyScenario});
    s.push_back({"write --backup: the backup is the drive before the write", BackupScenario});
    s.push_back(
        {"write --backup into a folder that is not there: nothing written", FailedBackupScenario});
    for (int retries : {5, 0}) {
        s.push_back({"read --retries " + std::to_string(retries) +
                         ": 5 % of answers dropped, 5 % corrupted",
                     [retries](D d) { return NoisyReadScenario(d, retries); }});
    }
    s.push_back({"read --retries 3: a refusal is not sent again", RefusalScenario});
    for (int unit : {5, 1})
        s.push_back({"a drive at unit 5, read --unit " + std::to_string(unit),
                     [unit](D d) { return UnitScenario(d, unit); }});
    for (bool matching : {true, false})
        s.push_back({std::string("a drive at 9600 8O2, read ") +
                         (matching ? "--baud 9600 --parity odd --stop-bits 2" : "at 19200 8N1"),
                     [matching](D d) { return LineScenario(d, matching); }});
    s.push_back({"late answers: 3 latencies x 3 retries x read, compare, backup, verify",
                 LateAnswersScenario});
    s.push_back({"unsteady drives: slow once, jitter, every answer twice; serial and RTU over TCP",
                 UnsteadyScenario});
    s.push_back({"scan: units 1, 3 and 7 answer", ScanScenario});
    s.push_back(
        {"scan: units late beyond its time-out are not taken for the next", LateScanScenario});
    s.push_back({"units 1-3 into a folder, unit 2 silent: read, compare, write", UnitsScenario});
    s.push_back({"units 1, 3, 7 over Modbus TCP", [](D d) { return GatewayScenario(d, "--tcp"); }});
    s.push_back(
        {"units 1, 3, 7 over RTU over TCP", [](D d) { return GatewayScenario(d, "--rtu-tcp"); }});
    s.push_back({"a gateway that drops the connection mid-pass", DroppedGatewayScenario});
    s.push_back({"a Modbus TCP gateway: unit 255, 0B retried and named, serial options refused",
                 GatewayUnitsScenario});
    s.push_back({"read --trace: a broken CRC shows in the trace", TraceScenario});
    for (bool blocks : {false, true}) {
        const std::string b = blocks ? " --block 125" : "";
        s.push_back({"write --changed-only" + b + ": a drive differing in 5 registers",
                     [blocks](D d) { return ChangedOnlyScenario(d, false, blocks); }});
        s.push_back({"write --changed-only --dry-run" + b + ": a drive differing in 5 registers",
                     [blocks](D d) { return ChangedOnlyScenario(d, true, blocks); }});
    }
    for (const char* policy : {"allow", "refuse", "ignore"})
        s.push_back({std::string("write --block 125, the drive's block writes: ") + policy,
                     [policy](D d) { return BlockWriteScenario(d, policy, nullptr); }});
    for (const char* transport : {"--tcp", "--rtu-tcp"})
        s.push_back({std::string("write --block 125 over ") + (transport + 2),
                     [transport](D d) { return BlockWriteScenario(d, "allow", transport); }});
    s.push_back({std::to_string(soakPasses) +
                     " write passes with --verify --retries 5 at 5 % noise (2.5 % of answers "
                     "dropped, 2.5 % corrupted)",
                 [soakPasses](D d) { return SoakScenario(d, soakPasses); }});
    return s;
}

// Kills the command line at random moments of a read pass (its save included) and checks
// that the opened file is always either exactly the old or exactly the new contents.
std::string KillDuringSave(int rounds, int& lost) {
    const fs::path dir = g_work / "kill";
    fs::create_directories(dir);
    // Every pass talks to a drive of its own: a request the killed command line left half
    // sent must not run into the next pass's first one, which the drive would then take
    // for a damaged frame. (Waiting a while between rounds would only make that likely.)
    auto startDrive = [&dir](Simulator& sim, int round) {
        const fs::path own = dir / ("drive" + std::to_string(round));
        fs::create_directories(own);
        return sim.Start(own, {});
    };
    const fs::path file = dir / "drive.csv";
    std::mt19937 rng(11);
    int old = 0, fresh = 0, partial = 0, leftovers = 0;
    // How long a whole pass takes here, so the kills spread over all of it.
    Spit(file, g_template);
    long passUs = 0;
    {
        Simulator sim;
        if (!startDrive(sim, -1)) {
            lost = -1;
            return "simulator did not start\n";
        }
        const Clock::time_point t0 = Clock::now();
        const int exit = WaitBounded(
            Spawn({g_bin + "/torvane-cli", "read", "--port", sim.tty.string(), file.string()},
                  dir / "o", dir / "e"),
            std::chrono::seconds(60));
        passUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
        // Without a whole pass to time, the kills would all fall before the save.
        if (exit != 0) {
            lost = -1;
            return "the pass to time failed (exit " + std::to_string(exit) + ", \"" +
                   LastMessage(Slurp(dir / "e")) + "\")\n";
        }
    }
    const std::string fresher = Slurp(file);
    for (int i = 0; i < rounds; ++i) {
        Simulator sim;
        if (!startDrive(sim, i)) {
            lost = -1;
            return "simulator did not start\n";
        }
        Spit(file, g_template);
        const long delay =
            std::uniform_int_distribution<long>(passUs / 2, passUs + passUs / 4)(rng);
        const pid_t cli =
            Spawn({g_bin + "/torvane-cli", "read", "--port", sim.tty.string(), file.string()},
                  dir / "o", dir / "e");
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(cli, SIGKILL);
        WaitBounded(cli, std::chrono::seconds(10));
        const std::string after = Slurp(file);
        if (after == g_template)
            ++old;
        else if (after == fresher)
            ++fresh;
        else
            ++partial;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().rfind("drive.csv.", 0) == 0) {
                ++leftovers;
                fs::remove(e.path());
            }
        }
    }
    lost = partial;
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "%d kills spread over a %ld ms read pass and its save: old contents %d, new contents %d, "
        "truncated or mixed %d; temporary files left by a kill mid-save: %d (removed by hand, the "
        "parameter file itself untouched).\n",
        rounds, passUs / 1000, old, fresh, partial, leftovers);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: torvane-faultmatrix BIN_DIR [--markdown FILE] [--kill-rounds N] "
                     "[--soak-passes N] [--only SCENARIO]\n");
        return 2;
    }
    g_bin = argv[1];
    std::string markdown;
    int killRounds = 40;
    int soakPasses = 20;
    std::string only;  // run the clean read and the scenarios whose name holds this, no more
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
        if (!std::strcmp(argv[i], "--markdown")) markdown = argv[i + 1];
        if (!std::strcmp(argv[i], "--kill-rounds")) killRounds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--soak-passes")) soakPasses = std::atoi(argv[i + 1]);
    }
    g_work = fs::temp_directory_path() / ("torvane-faults-" + std::to_string(getpid()));
    fs::create_directories(g_work);

    {
        const fs::path t = g_work / "template.csv";
        const pid_t p = Spawn(
            {g_bin + "/torvane-drivesim", "--model", "large", "--dump", t.string(), "--dump-only"},
            g_work / "dump.out", g_work / "dump.err");
        if (WaitBounded(p, std::chrono::seconds(10)) != 0) {
            std::fprintf(stderr, "could not make the template\n");
            return 1;
        }
        g_template = Slurp(t);
    }

    using F = FileKind;
    const std::vector<Row> rows = {
        {"none", {}, F::kStandard, true, 0, kDone, Row::kReplaced},
        {"none", {}, F::kStandard, false, 0, kDone, Row::kUnchanged},
        {"silence, all registers",
         {"--silent", "all"},
         F::kStandard,
         true,
         1,
         kNoAnswer,
         Row::kUnchanged},
        {"silence, all registers",
         {"--silent", "all"},
         F::kStandard,
         false,
         1,
         kNoAnswer,
         Row::kUnchanged},
        {"silence at DRV02",
         {"--silent", "1101"},
         F::kStandard,
         true,
         1,
         kNoAnswer,
         Row::kUnchanged},
        {"silence at DRV02",
         {"--silent", "1101"},
         F::kStandard,
         false,
         1,
         kNoAnswer,
         Row::kUnchanged},
        {"latency 600 ms (time-out 300)",
         {"--latency", "600"},
         F::kStandard,
         true,
         1,
         kNoAnswer,
         Row::kUnchanged,
         "300"},
        {"latency 600 ms (time-out 300)",
         {"--latency", "600"},
         F::kStandard,
         false,
         1,
         kNoAnswer,
         Row::kUnchanged,
         "300"},
        {"latency 2 ms", {"--latency", "2"}, F::kStandard, true, 0, kDone, Row::kReplaced},
        {"latency 2 ms", {"--latency", "2"}, F::kStandard, false, 0, kDone, Row::kUnchanged},
        {"answers split 1,2,3", {"--split", "1,2,3"}, F::kStandard, true, 0, kDone, Row::kReplaced},
        {"answers split 1,2,3",
         {"--split", "1,2,3"},
         F::kStandard,
         false,
         0,
         kDone,
         Row::kUnchanged},
        {"bad CRC at BAS00",
         {"--bad-crc", "11FF"},
         F::kStandard,
         true,
         1,
         "CRC 에러!!",
         Row::kUnchanged},
        {"bad CRC at BAS00",
         {"--bad-crc", "11FF"},
         F::kStandard,
         false,
         1,
         "CRC 에러!!",
         Row::kUnchanged},
        {"exception at ADV00",
         {"--exception", "12FF"},
         F::kStandard,
         true,
         1,
         "Func 에러!!",
         Row::kUnchanged},
        {"exception at ADV00",
         {"--exception", "12FF"},
         F::kStandard,
         false,
         1,
         "Func 에러!!",
         Row::kUnchanged},
        {"5 stray bytes after each answer",
         {"--stray", "5"},
         F::kStandard,
         true,
         0,
         kDone,
         Row::kReplaced},
        {"5 stray bytes after each answer",
         {"--stray", "5"},
         F::kStandard,
         false,
         0,
         kDone,
         Row::kUnchanged},
        {"wrong unit at CON00",
         {"--wrong-unit", "13FF"},
         F::kStandard,
         true,
         1,
         "응답 에러!!",
         Row::kUnchanged},
        {"wrong unit at CON00",
         {"--wrong-unit", "13FF"},
         F::kStandard,
         false,
         1,
         "응답 에러!!",
         Row::kUnchanged},
        {"unplugged after 20 requests",
         {"--unplug-after", "20"},
         F::kStandard,
         true,
         1,
         "COM 포트를 확인하여 주십시오!!",
         Row::kUnchanged},
        {"unplugged after 20 requests",
         {"--unplug-after", "20"},
         F::kStandard,
         false,
         1,
         "COM 포트를 확인하여 주십시오!!",
         Row::kUnchanged},
        {"none", {}, F::kEmpty, true, 2, "is empty", Row::kUnchanged},
        {"none", {}, F::kEmpty, false, 2, "is empty", Row::kUnchanged},
        // Files a pass would not carry to their last parameter line are refused before
        // anything is sent: lone CRs (the random bytes have some, a CR-only file is
        // nothing else) at OPEN, other lines where the pass would stop short at READ or
        // WRITE.
        {"none", {}, F::kBinary, true, 2, kNotTextMessage, Row::kUnchanged},
        {"none", {}, F::kBinary, false, 2, kNotTextMessage, Row::kUnchanged},
        {"none", {}, F::kHuge, true, 1, "파일의 598번째 줄을 확인하세요!!", Row::kUnchanged},
        {"none", {}, F::kHuge, false, 1, "파일의 598번째 줄을 확인하세요!!", Row::kUnchanged},
        {"none", {}, F::kHeaderRow, true, 1, "파일의 1번째 줄을 확인하세요!!", Row::kUnchanged},
        {"none", {}, F::kHeaderRow, false, 1, "파일의 1번째 줄을 확인하세요!!", Row::kUnchanged},
        {"none", {}, F::kManyLines, true, 0, kDone, Row::kReplaced},
        {"none", {}, F::kManyLines, false, 0, kDone, Row::kUnchanged},
        {"none", {}, F::kCrOnly, true, 2, kCrOnlyMessage, Row::kUnchanged},
        {"none", {}, F::kCrOnly, false, 2, kCrOnlyMessage, Row::kUnchanged},
        {"none", {}, F::kUtf8, true, 0, kDone, Row::kReplaced},
        {"none", {}, F::kUtf8, false, 0, kDone, Row::kUnchanged},
        {"none", {}, F::kReadOnly, true, 2, "파일이 열려있는지 확인 하세요!!", Row::kUnchanged},
        {"none", {}, F::kReadOnly, false, 2, "파일이 열려있는지 확인 하세요!!", Row::kUnchanged},
        {"none", {}, F::kLocked, true, 2, "파일이 열려있는지 확인 하세요!!", Row::kUnchanged},
        {"none", {}, F::kLocked, false, 2, "파일이 열려있는지 확인 하세요!!", Row::kUnchanged},
    };

    std::string table =
        "| pass | drive fault | file | last message | exit | ms | opened file | drive received | "
        "check |\n"
        "|---|---|---|---|---|---|---|---|---|\n";
    int failures = 0, filesLost = 0;
    for (size_t i = 0; i < (only.empty() ? rows.size() : 1); ++i) {
        const Result r = RunRow(rows[i], static_cast<int>(i));
        if (i == 0 && r.ok) g_referenceRead = r.fileAfter;
        failures += !r.ok;
        // A file is lost when it changed without becoming a complete log of a clean read.
        if (r.fileAfter != r.fileBefore && rows[i].wantFile != Row::kReplaced) ++filesLost;
        const std::string line = Describe(rows[i], r);
        table += line;
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    // The safety net, once the clean read it compares with is known.
    std::string scenarios = "\n| safety net | ms | check |\n|---|---|---|\n";
    int scenarioFailures = 0, scenarioCount = 0;
    for (const Scenario& scenario : Scenarios(soakPasses)) {
        if (scenario.name.find(only) == std::string::npos) continue;
        const fs::path dir = g_work / ("scenario" + std::to_string(scenarioCount++));
        fs::create_directories(dir);
        const Clock::time_point start = Clock::now();
        const std::string why =
            g_referenceRead.empty() ? "no clean read to compare with" : scenario.run(dir);
        const long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        scenarioFailures += !why.empty();
        const std::string line = "| " + scenario.name + " | " + std::to_string(ms) + " | " +
                                 (why.empty() ? "ok" : "**FAIL**: " + why) + " |\n";
        scenarios += line;
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    failures += scenarioFailures;
    table += scenarios;

    int partial = 0;
    const std::string kills = KillDuringSave(only.empty() ? killRounds : 0, partial);
    std::fputs(kills.c_str(), stdout);
    if (partial != 0) ++failures;
    filesLost += partial > 0 ? partial : 0;

    if (!markdown.empty()) {
        std::ofstream out(markdown, std::ios::binary | std::ios::trunc);
        out << table << "\n" << kills;
        out << "\nrows: " << rows.size() << ", safety-net scenarios: " << scenarioCount
            << ", failing their check: " << failures - (partial != 0)
            << ", files lost: " << filesLost << "\n";
    }
    std::error_code ec;
    fs::remove_all(g_work, ec);
    std::printf("fault matrix: %zu rows and %d safety-net scenarios, %d failing, files lost: %d\n",
                rows.size(), scenarioCount, failures, filesLost);
    return failures == 0 ? 0 : 1;
}
