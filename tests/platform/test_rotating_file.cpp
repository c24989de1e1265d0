// The trace file keeps to its size: past the limit FILE moves to FILE.1 and starts again, no
// line is split between the two, and an older FILE.1 gives way. A Korean folder name works.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rotating_file.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(RotatingFile, KeepsToItsLimitAndSplitsNoLine) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("torvane-rotating-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())) /
        fs::path(u8"추적");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "trace.txt";
    const std::u8string name = file.u8string();
    {
        std::ofstream(file, std::ios::binary) << "from before\n";
        std::ofstream(dir / "trace.txt.1", std::ios::binary) << "an older trace\n";
    }
    constexpr uint64_t kLimit = 1000;
    CRotatingFile trace;
    ASSERT_TRUE(trace.Open(std::string(name.begin(), name.end()), kLimit));
    std::string written = "from before\n";
    for (int i = 0; i < 200; ++i) {
        const std::string line =
            "line " + std::to_string(i) + " " + std::string(i % 37, 'x') + "\n";
        trace.Append(line);
        written += line;
    }
    trace.Close();
    const std::string newer = Slurp(file), older = Slurp(dir / "trace.txt.1");
    EXPECT_LE(newer.size(), kLimit);
    EXPECT_LE(older.size(), kLimit);
    EXPECT_GT(older.size(), kLimit - 60);  // rotated only when the next line would not fit
    // Whole lines, the older file's last line followed by the newer file's first: the end
    // of what was written, nothing lost between the two.
    EXPECT_TRUE(newer.ends_with("line 199 " + std::string(199 % 37, 'x') + "\n"));
    EXPECT_TRUE(written.ends_with(older + newer));
    EXPECT_EQ(newer.front(), 'l');
    EXPECT_EQ(older.front(), 'l');
    fs::remove_all(dir.parent_path());
}

TEST(RotatingFile, SaysWhyItCannotOpen) {
    CRotatingFile trace;
    EXPECT_FALSE(trace.Open("/nonexistent-folder-of-torvane/trace.txt"));
    EXPECT_FALSE(trace.LastError().empty());
    trace.Append("nothing happens\n");
}
