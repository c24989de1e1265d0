// The history of a unit's file: a version is kept only when the values differ from the newest
// one, two reads in the same second both stay, and the versions list in time order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/history.h"

using namespace torvane;
namespace fs = std::filesystem;

namespace {

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("torvane-history-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Folder() const { return (m_dir / "history" / "unit-003").string(); }
    fs::path m_dir;
};

const std::string kV1 = "ID:03,Addr:1100,Data:0001\r\nID:03,Addr:1101,Data:0002\r\n";
const std::string kV2 = "ID:03,Addr:1100,Data:0001\r\nID:03,Addr:1101,Data:0009\r\n";

}  // namespace

TEST_F(History, KeepsAVersionOnlyWhenTheValuesChanged) {
    const KeptVersion first = KeepVersion(Folder(), kV1, "20261215-101500");
    EXPECT_TRUE(first.kept);
    EXPECT_EQ(first.changed, 2u);  // a first version: every register is new
    // The same values, even written differently and later: nothing is kept.
    const KeptVersion same = KeepVersion(
        Folder(), "ID:03,Addr:1100,Data:00001\r\nID:03,Addr:1101,Data:0002\r\n", "20261215-101600");
    EXPECT_FALSE(same.kept);
    EXPECT_EQ(same.changed, 0u);
    // Changed values in the same second as the first: kept beside it, not over it.
    const KeptVersion second = KeepVersion(Folder(), kV2, "20261215-101500");
    EXPECT_TRUE(second.kept);
    EXPECT_EQ(second.changed, 1u);
    const KeptVersion third = KeepVersion(Folder(), kV1, "20261215-101500");
    EXPECT_TRUE(third.kept);

    const std::vector<HistoryVersion> versions = Versions(Folder());
    ASSERT_EQ(versions.size(), 3u);
    EXPECT_EQ(versions[0].stamp, "20261215-101500");
    EXPECT_EQ(versions[1].stamp, "20261215-101500-2");
    EXPECT_EQ(versions[2].stamp, "20261215-101500-3");
    std::ifstream in(versions[1].path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kV2);  // byte for byte
}

TEST_F(History, ListsVersionsInTimeOrderAndIgnoresOtherFiles) {
    fs::create_directories(Folder());
    for (const char* name :
         {"20261216-000000.csv", "20261215-235959-10.csv", "20261215-235959-9.csv",
          "20261215-235959.csv", "notes.csv", "20261215-2359.csv", "20261217-000000.txt"})
        std::ofstream(fs::path(Folder()) / name) << kV1;
    std::vector<std::string> stamps;
    for (const HistoryVersion& v : Versions(Folder())) stamps.push_back(v.stamp);
    EXPECT_EQ(stamps, (std::vector<std::string>{"20261215-235959", "20261215-235959-9",
                                                "20261215-235959-10", "20261216-000000"}));
    EXPECT_EQ(HistoryFolderOf((m_dir / "unit-003.csv").string()), Folder());
    EXPECT_EQ(HistoryFolder(m_dir.string(), 3), Folder());
}
