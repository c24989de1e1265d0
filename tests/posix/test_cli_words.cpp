// torvane-cli's language, end to end: Korean unless told otherwise, English with --lang en
// or TORVANE_LANG=en (the option wins), and the reason in the --json document either way.
// The drive is a pseudo-terminal that nobody answers on, so every pass ends with no answer
// at its first register. The command line runs as a child of the test, ended by its pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;

const char kNoAnswerKo[] = "응답이 없습니다. 연결을 확인하세요!!\n";
const char kNoAnswerEn[] = "No answer from the drive at register 1100. Check the connection!\n";
const char kFile[] = "ID:01,Addr:1100,Data:0001,x\r\nID:01,Addr:1101,Data:0002,y\r\n";

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HasHangul(const std::string& text) {
    // A Hangul syllable (U+AC00..U+D7A3) in UTF-8 starts with a byte from EA to ED.
    for (unsigned char c : text)
        if (c >= 0xEA && c <= 0xED) return true;
    return false;
}

struct CliRun {
    int exit = -1;
    std::string out, err;
};

class CliLanguage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "torvane-words-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(::grantpt(m_master), 0);
        ASSERT_EQ(::unlockpt(m_master), 0);
        m_port = ::ptsname(m_master);
        std::ofstream(m_dir / "drive.csv", std::ios::binary) << kFile;
    }
    void TearDown() override {
        if (m_master >= 0) ::close(m_master);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Runs torvane-cli with `args` and TORVANE_LANG set to `lang` (unset when empty), with
    // its output in files; a run that does not end within 30 s is killed and fails.
    CliRun Cli(std::vector<std::string> args, const std::string& lang = "") {
        args.insert(args.begin(), std::string(TORVANE_BIN_DIR) + "/torvane-cli");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("TORVANE_LANG=", 0) != 0) env.emplace_back(*e);
        if (!lang.empty()) env.push_back("TORVANE_LANG=" + lang);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::string out = (m_dir / "out").string(), err = (m_dir / "err").string();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        CliRun run;
        const int spawned =
            ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return run;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "torvane-cli did not end within 30 s";
                return run;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    std::vector<std::string> Compare(const std::string& lang = "") {
        std::vector<std::string> args = {"compare", "--json", "--timeout", "50", "--port", m_port};
        if (!lang.empty()) args.insert(args.end(), {"--lang", lang});
        args.push_back(File());
        return args;
    }
    std::string File() const { return (m_dir / "drive.csv").string(); }

    fs::path m_dir;
    int m_master = -1;
    std::string m_port;
};

// The message and the summary line, as the command line has always printed them in Korean;
// in English by option, by environment, and the option over the environment.
TEST_F(CliLanguage, SaysTheEndInTheLanguageChosen) {
    const std::string summary = "19200 8N1 unit 1: 1 request, 0 answers, 0 retries, 0 damaged\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string env;
        std::string err;
    } cases[] = {
        {"default", {"read"}, "", kNoAnswerKo + summary},
        {"--lang ko", {"--lang", "ko", "read"}, "", kNoAnswerKo + summary},
        {"--lang en", {"--lang", "en", "read"}, "", kNoAnswerEn + summary},
        {"TORVANE_LANG=en", {"read"}, "en", kNoAnswerEn + summary},
        {"--lang ko over TORVANE_LANG=en", {"read", "--lang", "ko"}, "en", kNoAnswerKo + summary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--timeout", "50", "--port", m_port, File()});
        const CliRun run = Cli(args, c.env);
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(m_dir / "drive.csv"), kFile);
    }
}

// A script reads why a compare compared nothing: the same document in either language.
TEST_F(CliLanguage, TheJsonDocumentCarriesTheReason) {
    for (const char* lang : {"ko", "en"}) {
        SCOPED_TRACE(lang);
        const CliRun run = Cli(Compare(lang));
        EXPECT_EQ(run.exit, 1);
        EXPECT_EQ(run.out, "{\"file\": \"" + File() +
                               "\", \"reason\": \"no-answer\", \"register\": \"1100\"}\n");
    }
    const CliRun missing = Cli({"compare", "--json", "--port", m_port, File() + ".missing"});
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(missing.out, "{\"file\": \"" + File() +
                               ".missing\", \"reason\": \"file-busy\", \"os-reason\": \"No such "
                               "file or directory\"}\n");
}

// English end to end, a port that cannot be opened included; a language that is neither is a
// usage error.
TEST_F(CliLanguage, EnglishHasNoHangulAndAnUnknownLanguageIsAUsageError) {
    const CliRun noPort = Cli({"--lang", "en", "read", "--port", "/dev/nonexistent", "x.csv"});
    EXPECT_EQ(noPort.exit, 2);
    EXPECT_NE(noPort.err, "");
    EXPECT_FALSE(HasHangul(noPort.err + noPort.out)) << noPort.err;
    const CliRun missing = Cli({"read", "--port", m_port, File() + ".missing"}, "en");
    EXPECT_EQ(missing.exit, 2);
    EXPECT_EQ(missing.err.rfind("The file cannot be opened.", 0), 0u) << missing.err;
    EXPECT_FALSE(HasHangul(missing.err));
    // Said in the language in effect before the one that names neither.
    const struct {
        std::vector<std::string> args;
        std::string env;
        std::string err;
    } bad[] = {
        {{"--lang", "de", "read", "--port", m_port, File()},
         "",
         "torvane-cli: --lang에는 ko 또는 en만 쓸 수 있습니다: de\n"},
        {{"read", "--port", m_port, File()},
         "de",
         "torvane-cli: TORVANE_LANG에는 ko 또는 en만 쓸 수 있습니다: de\n"},
        {{"--lang", "de", "read", "--port", m_port, File()},
         "en",
         "torvane-cli: --lang takes ko or en, not de\n"},
    };
    for (const auto& c : bad) {
        const CliRun run = Cli(c.args, c.env);
        EXPECT_EQ(run.exit, 2);
        EXPECT_EQ(run.err, c.err + "(torvane-cli --help explains the options)\n");
    }
}

}  // namespace
}  // namespace torvane::testing
