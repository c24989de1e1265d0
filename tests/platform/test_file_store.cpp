// The file store on disk: a read that holds the file, says why it cannot, and a save that
// never destroys the user's file (not half written, not in place of a symbolic link).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/parameter_file.h"
#include "core/ports.h"
#include "platform/file_store.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

fs::path FreshFolder(const std::u8string& name) {
    const fs::path dir =
        fs::temp_directory_path() /
        ("torvane-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())) /
        fs::path(name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

TEST(FileStore, ReadsAndReplacesInAFolderWithAKoreanName) {
    const fs::path dir = FreshFolder(u8"매개변수 백업");
    const fs::path file = dir / "drive.csv";
    std::ofstream(file, std::ios::binary) << "old\r\n";
    CFileStore store;
    std::string bytes;
    ASSERT_TRUE(store.ReadExclusive(Utf8(file), bytes));
    EXPECT_EQ(bytes, "old\r\n");
    ASSERT_TRUE(store.SaveReplacing(Utf8(file), "new\r\n"));
    EXPECT_EQ(Slurp(file), "new\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              1);  // no temp left
    EXPECT_FALSE(store.ReadExclusive(Utf8(dir / "missing.csv"), bytes));

    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_FALSE(store.ReadExclusive(Utf8(file), bytes));  // read-only, whoever we are
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
}

TEST(FileStore, AFailedSaveLeavesTheFileExactlyAsItWas) {
    const fs::path dir = FreshFolder(u8"save");
    const fs::path file = dir / "drive.csv";
    const std::string original = "ID:01,Addr:1100,Data:0500,x\r\n";
    for (SaveStep step : {SaveStep::kCreateTemp, SaveStep::kWrite, SaveStep::kFlush,
                          SaveStep::kClose, SaveStep::kReplace}) {
        SCOPED_TRACE(static_cast<int>(step));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << original;
        CFileStore store;
        store.m_failAt = [step](SaveStep s) { return s == step; };
        EXPECT_FALSE(store.SaveReplacing(Utf8(file), "something else entirely"));
        EXPECT_EQ(Slurp(file), original);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

// A save that the OS refuses says why, for the front end that shows it; the next save that
// goes through forgets it.
TEST(FileStore, AFailedSaveSaysWhy) {
    const fs::path dir = FreshFolder(u8"save-why");
    CFileStore store;
    EXPECT_FALSE(store.SaveReplacing(Utf8(dir / "missing" / "drive.csv"), "x\r\n"));
    EXPECT_NE(store.LastError(), "");
#ifndef _WIN32
    EXPECT_EQ(store.LastError(), "No such file or directory");
#endif
    EXPECT_TRUE(store.SaveReplacing(Utf8(dir / "drive.csv"), "x\r\n"));
    EXPECT_EQ(store.LastError(), "");
}

#ifndef _WIN32
// A file reached through a symbolic link is saved over the file the link points to; the link
// stays a link.
TEST(FileStore, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const fs::path dir = FreshFolder(u8"link");
    const fs::path target = dir / "real.csv";
    const fs::path link = dir / "drive.csv";
    std::ofstream(target, std::ios::binary) << "old\r\n";
    fs::create_symlink("real.csv", link);
    CFileStore store;
    ASSERT_TRUE(store.SaveReplacing(Utf8(link), "new\r\n"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(target), "new\r\n");
    EXPECT_EQ(Slurp(link), "new\r\n");
}

// What OPEN says of a file it cannot read: the program's message, and the OS's reason for a
// front end that has room for it.
TEST(FileStore, AFileThatCannotBeOpenedSaysWhy) {
    const fs::path dir = FreshFolder(u8"why");
    const fs::path readOnly = dir / "ro.csv";
    std::ofstream(readOnly, std::ios::binary) << "x\r\n";
    fs::permissions(readOnly,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {
        {dir / "missing.csv", "No such file or directory"},
        {dir, "Is a directory"},
        {readOnly, "read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CFileStorePort<CFileStore> store;
        const OpenResult opened = OpenParameterFile(store, Utf8(c.path));
        EXPECT_FALSE(opened.file);
        EXPECT_EQ(opened.reason.code, ReasonCode::kFileBusy);
        EXPECT_EQ(opened.reason.osReason, c.reason);
    }
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
}
#endif
